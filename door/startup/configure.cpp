// The settings that fill records above the session layer: the output's emulated rate, the
// colours as the caller's terminal selects them, the chat windows. The session layer only
// looks them up.
#include "door/startup/configure.h"

#include <cstring>

#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/session/session.h"
#include "door/startup/dropfile.h"
#include "door/terminal/fault.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "platform/text.h"

namespace {

static_assert(kWindowCells == kMaxWindowCells, "the settings check windows against the images");

void placeWindow(const ScreenRect& r, ChatWindow& w) {
  w.top = r.top;
  w.left = r.left;
  w.bottom = r.bottom;
  w.right = r.right;
  w.cursorRow = w.top;
  w.cursorColumn = w.left;
}

// DOOR32.SYS has no line for the sysop's name. Blanks in a value need quotes or '_'; the
// name is proper-cased like the others.
void takeSysopName() {
  if (session.dropFileKind != kDoor32) return;
  const char* name = settings.sysopName[0] ? settings.sysopName : "Sysop";
  copyCut(session.sysopFullName, kNameSize, name);
  copyCut(session.sysopFirstName, kNameSize, name);
  char* blank = std::strchr(session.sysopFirstName, ' ');
  if (blank && blank != session.sysopFirstName) *blank = 0;
}

}  // namespace

void loadConfiguration(const char* programPath, bool tableLater) {
  if (!(tableLater ? openSettings(programPath) : loadSettings(programPath))) fatalExit(6);
  line.emulateBaudRate = settings.emulateBaudRate;
  if (line.localMode)
    session.baudRate = line.emulateBaudRate;
  else
    line.emulateBaudRate = 0;
  // Hosts that read the graphics line of DORINFO1.DEF their own way (2 meaning ANSI) give the
  // door the wrong terminal; sysops who cannot change the door's command line set it here.
  if (settings.terminalTypeGiven) session.termMode = settings.terminalType;
  takeSysopName();

  // DORINFO1.DEF hosts write names in capitals; DOOR32.SYS hosts write the caller's handle as
  // the caller chose it ("NuSkooler"), and it stays so.
  if (session.dropFileKind != kDoor32) {
    properCase(session.userFirstName);
    properCase(session.userFullName);
  }
  properCase(session.userLocation);
  properCase(session.sysopFirstName);
  properCase(session.sysopFullName);
}

void loadColors() {
  for (int slot = 0; slot < kColorSlots; ++slot)
    colorSequence(static_cast<uint8_t>(settings.colorAttributes[slot] & 0xFF),
                  settings.colorStrings[slot]);
}

// The label and clock positions stay in the settings record, where the chat screen reads them.
void loadLayout() {
  placeWindow(settings.botWindow, chat.botWindow);
  placeWindow(settings.userWindow, chat.userWindow);
}
