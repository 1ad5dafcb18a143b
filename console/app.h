// `zOLVARA --console [N | --wait]`: the sysop's console at a terminal, an application of its
// own beside the door's run.
#pragma once

// self is the program's argv[0] (the door directory is the program's own); args are the words
// after --console. Returns the exit status.
int consoleMain(const char* self, int argc, char** argv);
