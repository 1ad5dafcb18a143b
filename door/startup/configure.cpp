// The settings that fill records above the session layer: the output's emulated rate, the
// colours as the caller's terminal selects them, the chat windows. The session layer only
// looks them up.
#include "door/startup/configure.h"

#include <cstring>

#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/session.h"
#include "door/startup/dropfile.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "platform/text.h"

namespace {

// Screen limits for the layout. A window needs its frame one cell outside it. Rows 24 and 25
// belong to the sysop's status lines, which the local mirror never reaches: a frame there is
// hidden from the sysop, and a window there would be scrolled and redrawn from what the
// status lines show.
constexpr int16_t kFirstWindowRow = 2, kLastWindowRow = 22;
constexpr int16_t kFirstWindowColumn = 2, kLastWindowColumn = 79;
constexpr int16_t kLastMirrorRow = 23, kLastColumn = 80;

// A rectangle the chat screen can hold: its frame on the screen above the status lines, and
// the whole window within the 1000-cell images that scroll and redraw it.
bool windowFits(const int16_t r[4]) {
  int16_t top = r[0], left = r[1], bottom = r[2], right = r[3];
  if (top < kFirstWindowRow || left < kFirstWindowColumn) return false;
  if (bottom > kLastWindowRow || right > kLastWindowColumn) return false;
  if (top > bottom || left > right) return false;
  return (bottom - top + 1) * (right - left + 1) <= kWindowCells;
}

void loadWindow(const char* key, ChatWindow& w) {
  int16_t r[4] = {w.top, w.left, w.bottom, w.right};
  if (lookupNumbers(key, 10, r, 4) && windowFits(r)) {
    w.top = r[0];
    w.left = r[1];
    w.bottom = r[2];
    w.right = r[3];
  }
  w.cursorRow = w.top;
  w.cursorColumn = w.left;
}

// Labels and the time field go where the local mirror shows them too.
void loadPosition(const char* key, ScreenPos& pos) {
  int16_t p[2] = {pos.row, pos.column};
  if (!lookupNumbers(key, 10, p, 2)) return;
  if (p[0] < 1 || p[0] > kLastMirrorRow || p[1] < 1 || p[1] > kLastColumn) return;
  pos.row = p[0];
  pos.column = p[1];
}

// Hosts that read the graphics line of DORINFO1.DEF their own way (2 meaning ANSI) give the
// door the wrong terminal; sysops who cannot change the door's command line set it here.
void loadTerminalType() {
  char value[kValueSize];
  if (lookupSetting(settings.configPath, "TerminalType", value) != 0) return;
  int16_t mode = termModeByName(value);
  if (mode >= 0) session.termMode = mode;
}

// DOOR32.SYS has no line for the sysop's name. Blanks in a value need quotes or '_'; the
// name is proper-cased like the others.
void loadSysopName() {
  if (dropFileKind != kDoor32) return;
  char value[kValueSize];
  const char* name = "Sysop";
  if (lookupSetting(settings.configPath, "SysopName", value) == 0 && value[0]) name = value;
  copyCut(session.sysopFullName, kNameSize, name);
  copyCut(session.sysopFirstName, kNameSize, name);
  char* blank = std::strchr(session.sysopFirstName, ' ');
  if (blank && blank != session.sysopFirstName) *blank = 0;
}

}  // namespace

int16_t termModeByName(const char* name) {
  static const char* const kNames[] = {"ASCII", "ANSI", "AVATAR"};
  for (int16_t mode = 0; mode < 3; ++mode) {
    const char* a = name;
    const char* b = kNames[mode];
    while (*a && *b && (*a == *b || *a == *b + 32)) ++a, ++b;
    if (!*a && !*b) return mode;
  }
  return -1;
}

void loadConfiguration(const char* programPath) {
  loadSettings(programPath);

  lookupNumber("EmulateBaudRate", emulateBaudRate);
  // Output pacing divides 1000 by rate / 10: a rate below 10 (or negative) gives no delay
  // that makes sense, so it counts as no emulation at all.
  if (emulateBaudRate < 10) emulateBaudRate = 0;
  if (localMode)
    session.baudRate = emulateBaudRate;
  else
    emulateBaudRate = 0;
  loadTerminalType();
  loadSysopName();

  properCase(session.userFirstName);
  properCase(session.userFullName);
  properCase(session.userLocation);
  properCase(session.sysopFirstName);
  properCase(session.sysopFullName);
}

void loadColors() {
  lookupNumbers("zOLVARAColors", 16, settings.colorAttributes, kColorSlots);
  for (int slot = 0; slot < kColorSlots; ++slot)
    colorSequence(static_cast<uint8_t>(settings.colorAttributes[slot] & 0xFF),
                  settings.colorStrings[slot]);
}

void loadLayout() {
  loadWindow("zOLVARAWindow", botWindow);
  loadWindow("USERWindow", userWindow);
  loadPosition("zOLVARAnamePos", settings.botNamePos);
  loadPosition("USERnamePos", settings.userNamePos);
  loadPosition("ClockPos", settings.clockPos);
}
