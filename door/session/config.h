// The door's settings from zOLVARA.cfg, the paths of its files, the keyword table.
#pragma once
#include <cstdint>

#include "keywords/keywords.h"

enum ColorSlot : int16_t {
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
  int16_t row;
  int16_t column;
};

constexpr int kPathSize = 256;       // a door directory deeper than DOS allowed still fits
constexpr int kColorStringSize = 13; // at most 12 characters
constexpr int kValueSize = 82;       // a setting's value: 81 characters

struct Settings {
  int16_t typingDelay;    // zOLVARASpeed, ms after each typed character
  int16_t errorLevel;     // zOLVARAError, at least 10
  int16_t pageLength;     // zOLVARAPageLength, at most 60
  int16_t pageSound;      // zOLVARAPageSound
  int16_t pageStartHour;  // zOLVARAStart
  int16_t pageEndHour;    // zOLVARAEnd
  int16_t saveLog;        // zOLVARASaveLog
  uint16_t groupsInUse;
  ScreenPos botNamePos;   // zOLVARAnamePos
  ScreenPos userNamePos;  // USERnamePos
  ScreenPos clockPos;     // ClockPos
  int16_t colorAttributes[kColorSlots];
  char colorStrings[kColorSlots][kColorStringSize];
  char programDir[kPathSize];
  char configPath[kPathSize];
  char kwdPath[kPathSize];
  char ndxPath[kPathSize];
  char logPath[kPathSize];
  char chatScreenBase[kPathSize];
  char pageScreenBase[kPathSize];
};

extern Settings settings;
extern KeywordTable keywordTable;

// Defaults, empty paths, an empty keyword table.
void resetSettings();

// The paths beside the program (names in another letter case found once, here), the keyword
// table (fatal code 6 without it) and the response file kept open with it, zOLVARA.cfg read
// once, and the settings of this record; start-up loads the settings that fill other layers'
// records.
void loadSettings(const char* programPath);
// 0 found (value written), -1 no such line, -2 the file cannot be opened. The file read at
// start-up is looked up in memory until the next resetSettings; any other path is read anew.
int16_t lookupSetting(const char* path, const char* key, char* value);
void normalizeConfigLine(char* text);
// Up to count numbers of the key in zOLVARA.cfg, as a "%d" (base 10) or "%x" (base 16) scan
// reads them; fields without a number keep what they hold. False when none was read.
bool lookupNumbers(const char* key, int base, int16_t* fields, int count);
bool lookupNumber(const char* key, int16_t& field);
// -1 absent, 1 "YES" in any case, 0 any other value.
int lookupYes(const char* key);
