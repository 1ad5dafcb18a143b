// The fatal message's pause, alone in its file: a test program that defines kFatalPauseMs
// itself never links this one (see fault.h).
#include "door/terminal/fault.h"

extern const int kFatalPauseMs = 1500;
