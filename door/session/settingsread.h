// The one reader of zOLVARA.cfg: every key it knows, read in one walk over the file into the
// settings record, and what a sysop should hear about each line.
#pragma once
#include "door/session/findings.h"

enum class SettingKey : int {
  kEmulateBaudRate,
  kSpeed,
  kPageLength,
  kError,
  kSaveLog,
  kPageSound,
  kStart,
  kEnd,
  kColors,
  kBotWindow,
  kUserWindow,
  kBotNamePos,
  kUserNamePos,
  kClockPos,
  kTerminalType,
  kSysopName,
  kPageAlert,
  kConsoleGroup,
  kWebCertificate,
  kWebKey,
  kCount,
};

// The key as the sysop's guides write it ("zOLVARAPageLength").
const char* settingName(SettingKey key);

// Reads settings.configPath once (later lookups of that path use what was read) and sets every
// field of settings that the file sets; the rest keep their defaults. findings, when not null,
// gets each unknown key (with the closest known one), each value that cannot be read, is cut
// or clamped, each line that is no setting, and each key set again.
void readSettings(Findings* findings);

// The line of zOLVARA.cfg whose setting of the key was used; 0 when none was.
int settingLine(SettingKey key);
