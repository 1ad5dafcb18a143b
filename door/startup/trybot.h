// zOLVARA --try: the Co-SysOp answers lines typed in a shell, without a caller or a screen.
#pragma once
#include "door/startup/options.h"

// Each line of standard input, and for it on standard output the group and keyword that
// matched and the reply with its macros expanded. 0 at the end of the input; 6 without a
// keyword table, 2 when the drop file named cannot be read.
int tryCommand(const DoorOptions& options);
