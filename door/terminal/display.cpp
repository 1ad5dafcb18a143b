// Display files: screens of the sysop's in the caller's terminal language, with ^A, ^F, ^K.
#include "door/terminal/display.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "base/gathered.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/files.h"

namespace {

constexpr int kCodeWait = 0x01;     // ^A
constexpr int kCodeCaller = 0x06;   // ^F
constexpr int kCodeSession = 0x0B;  // ^K
constexpr int kNoCode = -1;

// Paths of the sysop's screens fit the settings' path fields; anything that does not fit
// here cannot be one of ours and is treated as a missing file.
constexpr int kMaxPath = kPathSize;
constexpr int kExtSize = 8;

enum class Value { kUserFullName, kUserLocation, kSecurityLevel, kUserFirstName,
                   kMinutesLeft, kBbsName, kSysopFullName };

struct Letter {
  int code;
  uint8_t letter;
  Value value;
};

// Upper case only: a lower-case letter after a code is passed through as it stands.
constexpr Letter kLetters[] = {
    {kCodeCaller, 'A', Value::kUserFullName},  {kCodeCaller, 'B', Value::kUserLocation},
    {kCodeCaller, 'O', Value::kSecurityLevel}, {kCodeCaller, 'W', Value::kUserFirstName},
    {kCodeSession, 'O', Value::kMinutesLeft},  {kCodeSession, 'S', Value::kBbsName},
    {kCodeSession, 'Y', Value::kSysopFullName},
};

// A terminal type outside the known ones has no screen of its own: nullptr. Without an
// extension the base name would be the door's own program file.
const char* extensionFor(TerminalType type) {
  switch (type) {
    case TerminalType::kAscii: return ".ASC";
    case TerminalType::kAnsi: return ".ANS";
    case TerminalType::kAvatar:
    case TerminalType::kAvatarAnsiCursor: return ".AVT";
  }
  return nullptr;
}

// Values go out as text, never as a format, so a '%' in a name is sent as is.
void sendValue(Value value) {
  switch (value) {
    case Value::kUserFullName: sendPlain(session.userFullName); break;
    case Value::kUserLocation: sendPlain(session.userLocation); break;
    case Value::kSecurityLevel: sendNumber(session.securityLevel); break;
    case Value::kUserFirstName: sendPlain(session.userFirstName); break;
    case Value::kMinutesLeft: sendNumber(static_cast<int>(session.timeLeft - minutesElapsed())); break;
    case Value::kBbsName: sendPlain(session.bbsName); break;
    case Value::kSysopFullName: sendPlain(session.sysopFullName); break;
  }
}

void sendLetter(int code, int byte) {
  for (const Letter& l : kLetters) {
    if (l.code == code && l.letter == byte) {
      sendValue(l.value);
      return;
    }
  }
  sendChar(static_cast<uint8_t>(code));
  sendChar(static_cast<uint8_t>(byte));
}

// The path as given when it names an extension, else with the one for the caller's terminal.
// False when it does not fit or the terminal type has no extension.
bool chooseFile(const char* path, char* out) {
  if (std::strlen(path) >= static_cast<size_t>(kMaxPath)) return false;
  char dir[kMaxPath];
  char name[kMaxPath];
  char ext[kExtSize];
  splitPath(path, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
  int n;
  if (ext[0] != 0) {
    n = std::snprintf(out, kMaxPath + kExtSize, "%s", path);
  } else {
    const char* extension = extensionFor(session.termMode);
    if (extension == nullptr) return false;
    n = std::snprintf(out, kMaxPath + kExtSize, "%s%s%s", dir, name, extension);
  }
  return n >= 0 && n < kMaxPath + kExtSize;
}

// A fixed buffer, and no further than the length the file had when it was opened.
GATHERED ByteReader reader;

}  // namespace

int showDisplayFile(const char* path) {
  char fullPath[kMaxPath + kExtSize];
  if (path == nullptr || !chooseFile(path, fullPath)) return -1;
  struct stat opened;
  int fd = openCaselessFile(fullPath, &opened);
  if (fd < 0) return -1;
  if (isProgramFile(opened)) {
    close(fd);
    return -1;
  }
  startReader(reader, fd, opened);

  int pending = kNoCode;
  for (int byte = readByte(reader); byte >= 0; byte = readByte(reader)) {
    // Inside an ANSI or AVATAR command these bytes are operands and go out unchanged.
    bool idle = line.terminal.escapeState == 0;
    if (idle && (byte == kCodeCaller || byte == kCodeSession)) {
      pending = byte;
    } else if (idle && byte == kCodeWait) {
      // An extended key, or a caller's translated cursor key, comes in two halves.
      if (waitKey() == 0) waitKey();
    } else if (pending == kNoCode) {
      sendChar(static_cast<uint8_t>(byte));
    } else {
      sendLetter(pending, byte);
      pending = kNoCode;
    }
  }
  // A code that is the file's last byte has no letter and is dropped.
  showTimeLeft();
  closeReadFile(fd);
  return 0;
}
