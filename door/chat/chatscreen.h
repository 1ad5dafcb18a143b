// The split chat screen of the dialog.
#pragma once

void drawChatScreen();
// The sysop's first status line (row 24), always 79 columns; out holds at least 80 bytes.
void formatStatusLine(char* out, int outSize);
