// The door with a caller on COM1 over the line --line gives it, for tests of the line itself.
#pragma once
#include "door/session/session.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"

// spec as --line takes it; it must outlive the open. ASCII, so that bytes pass as sent.
inline void startAsciiLineDoor(const char* spec) {
  resetSession();
  resetLine();
  resetOutput();
  resetRender();
  session.termMode = 0;
  fossilPort = 1;
  lineSpec = spec;
  openLine();
}
