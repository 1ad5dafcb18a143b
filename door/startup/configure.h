// zOLVARA.cfg's settings for the records of every layer, loaded once the drop file is read.
#pragma once
#include <cstdint>

// The session's settings (see loadSettings), the emulated modem rate, the caller's terminal
// type (TerminalType), the sysop's name for a DOOR32.SYS (SysopName), the names in proper case.
// Without a keyword table the door ends here with code 6. The table is read too, unless
// tableLater: a chat reads it (readOpenedKeywords) once the caller's first screen has gone.
void loadConfiguration(const char* programPath, bool tableLater = false);
// The colour attributes and the bytes that select them for the caller's terminal.
void loadColors();
// The two chat windows, the name labels and the clock.
void loadLayout();
