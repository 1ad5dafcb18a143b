// zOLVARA --check: what a session would read, judged before a caller comes.
#pragma once
#include "door/startup/options.h"

// 0 when nothing was found, 1 otherwise; each finding on standard output with its file and line.
int checkCommand(const DoorOptions& options);
