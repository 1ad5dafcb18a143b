// `zOLVARA --web[=HOST:PORT]`: the web console. The door links no web library; it hands over
// to zOLVARA-web, installed beside it, with the door directory and the TLS settings.
#pragma once

// listen is HOST:PORT or nullptr for the default. Returns only when the hand-over failed:
// the exit status.
int webCommand(const char* self, const char* listen);
