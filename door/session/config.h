// The door's settings from zOLVARA.cfg, the paths of its files, the keyword table: the
// settings record's type (the records are in records.h) and its reading.
#pragma once
#include <cstdint>

#include "door/session/terminaltype.h"
#include "keywords/keywords.h"

enum ColorSlot : int {
  kColorFrame = 0,
  kColorEmphasis = 1,
  kColorHelpText = 2,
  kColorBracket = 3,
  kColorHelpKey = 4,
  kColorUserText = 5,
  kColorBotText = 6,
  kColorSpare7 = 7,
  kColorSpare8 = 8,
  kColorSlots = 9,
};

struct ScreenPos {
  int row;
  int column;
};

constexpr int kPathSize = 256;       // a door directory deeper than DOS allowed still fits
constexpr int kColorStringSize = 13; // at most 12 characters
constexpr int kValueSize = 82;       // a setting's value: 81 characters

// A rectangle on the screen: rows and columns, inclusive, 1-based.
struct ScreenRect {
  int top, left, bottom, right;
};

// The chat windows unless zOLVARA.cfg places them; a window holds at most this many cells.
constexpr ScreenRect kDefaultBotWindow = {4, 3, 11, 77};
constexpr ScreenRect kDefaultUserWindow = {15, 3, 22, 77};
constexpr int kMaxWindowCells = 1000;

struct Settings {
  int typingDelay;        // zOLVARASpeed, ms after each typed character
  int errorLevel;         // zOLVARAError, at least 10
  int pageLength;         // zOLVARAPageLength, at most 60
  int pageSound;          // zOLVARAPageSound
  int pageStartHour;      // zOLVARAStart
  int pageEndHour;        // zOLVARAEnd
  int saveLog;            // zOLVARASaveLog
  int groupsInUse;
  ScreenPos botNamePos;   // zOLVARAnamePos
  ScreenPos userNamePos;  // USERnamePos
  ScreenPos clockPos;     // ClockPos
  ScreenRect botWindow;   // zOLVARAWindow
  ScreenRect userWindow;  // USERWindow
  int emulateBaudRate;           // EmulateBaudRate: 0, or 10 and up (local mode only)
  bool terminalTypeGiven;         // TerminalType is set, and names one of ASCII, ANSI, AVATAR
  TerminalType terminalType;      // what it names
  char sysopName[kValueSize];     // SysopName, for a DOOR32.SYS; empty when not set
  char pageAlert[kValueSize];     // PageAlert: the command started when a page begins
  char consoleGroup[kValueSize];  // ConsoleGroup: the group whose members may attach
  int colorAttributes[kColorSlots];
  char colorStrings[kColorSlots][kColorStringSize];
  char programDir[kPathSize];
  char configPath[kPathSize];
  char kwdPath[kPathSize];
  char ndxPath[kPathSize];
  char logPath[kPathSize];
  char chatScreenBase[kPathSize];
  char pageScreenBase[kPathSize];
};

// The paths beside the program (names in another letter case found once, here), the keyword
// table and the response file kept open with it, and zOLVARA.cfg read once into this record
// (see readSettings); start-up hands the values that belong to other layers' records on.
// False, the sysop told why, when there is no keyword table: start-up ends with code 6.
bool loadSettings(const char* programPath);
// loadSettings with the keyword table opened but not yet read: a chat reads it once the
// caller's first screen has gone, with readOpenedKeywords (nothing when none is open).
bool openSettings(const char* programPath);
void readOpenedKeywords();
// The paths of the door's files beside the program, names in another letter case found.
void buildSettingsPaths(const char* programPath);
// 0 found (value written), -1 no such line, -2 the file cannot be opened. The file read at
// start-up is looked up in memory until the next resetRecords; any other path is read anew.
int lookupSetting(const char* path, const char* key, char* value);
// Blanks and tabs out, letters upper case outside double quotes, '_' read as a blank unless
// underscoreIsBlank is false (the values that name a command or a group keep theirs).
void normalizeConfigLine(char* text, bool underscoreIsBlank = true);
