// Both interpreters of the local mirror on arbitrary caller bytes: the first byte picks the
// terminal type (bits 0-1: ASCII, ANSI, AVATAR), the window (bit 2: the chat screen's rows 1
// to 23) and how many bytes are drawn between two drawings of the sysop's terminal (bits 3-7). After every chunk the interpreter's state is one
// of its own, the cursor is inside the window, and the sysop's terminal shows the screen.
#include <algorithm>

#include "door/session/records.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "fuzz/support.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/test/testplatform.h"

namespace {

void checkInterpreter() {
  const CallerTerminal& t = line.terminal;
  FUZZ_CHECK(t.escapeState >= 0 && t.escapeState <= 6, "interpreter state %d", t.escapeState);
  FUZZ_CHECK(t.paramCount >= 0 && t.paramCount <= 4, "parameter count %d", t.paramCount);
  FUZZ_CHECK(t.currentAttr >= 0 && t.currentAttr <= 0xFF, "attribute %d", t.currentAttr);
  checkScreenCursor();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  testReset();
  resetRecords();
  const uint8_t setup = data[0];
  session.termMode = static_cast<TerminalType>(setup & 3);
  // The chat screen draws the caller's side above the sysop's two status lines.
  if (setup & 4) localSetWindow(1, 1, 23, 80);
  // At most about 16 drawings an input: a drawing and its check cost as much as a few hundred
  // bytes through the interpreter.
  const size_t chunk = std::max<size_t>(1 + (setup >> 3), size / 16);
  static SysopTerminal terminal;
  sysopTerminalReset(&terminal);
  sysopTerminalDraw(&terminal);
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    if (session.termMode == TerminalType::kAnsi)
      renderAnsiLocal(byte);
    else if (session.termMode == TerminalType::kAscii)
      localPutChar(byte);
    else
      renderAvatarLocal(byte);
    checkInterpreter();
    if (i % chunk == 0 || i + 1 == size) sysopTerminalDraw(&terminal);
  }
  return 0;
}
