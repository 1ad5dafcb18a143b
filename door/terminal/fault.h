// The one way the door ends on a fault. It lives with the line: the caller is told, the sysop
// is told, and the line is given back before the door ends. A layer below the terminal that
// meets a fault reports it up, and the layer that called it ends the door here.
#pragma once
#include <cstdint>

// Shows the message of the code (1 to 6, others "Unknow Error") and ends with it as status.
// The caller gets it down the line for codes 4 and up (for 1 to 3 the line is gone or was
// never there); the sysop gets it on standard output, so that it stays after the door has
// given the terminal back.
[[noreturn]] void fatalExit(int code);

// How long fatalExit keeps its message on the screens before the line closes (1.5 s). It is
// defined alone in fatalpause.cpp, so that a test program may link a shorter pause of its own
// in its place; nothing a caller, a drop file or a setting holds reaches it.
extern const int kFatalPauseMs;
