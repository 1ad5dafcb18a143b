// The door with a caller on COM1 over the line --line gives it, for tests of the line itself.
#pragma once
#include "door/session/records.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"

// name as --line takes it; it must outlive the open. ASCII, so that bytes pass as sent.
inline void startAsciiLineDoor(const char* name) {
  resetRecords();
  session.termMode = TerminalType::kAscii;
  line.port = 1;
  line.name = name;
  openLine();
}
