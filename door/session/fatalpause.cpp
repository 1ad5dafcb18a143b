// The fatal message's pause, alone in its file: a test program that defines kFatalPauseMs
// itself never links this one (see session.h).
#include "door/session/session.h"

extern const int kFatalPauseMs = 1500;
