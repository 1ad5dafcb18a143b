// The caller's side of a fatal exit. The session layer owns the exit itself and cannot reach
// the line, so the terminal layer lends it these two steps.
#include "door/terminal/fault.h"

#include "door/session/session.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"

namespace {

// The line is gone or was never there for codes 1 to 3: only the sysop sees those.
void tellCaller(int16_t code, const char* message) {
  if (code >= 1 && code <= 3) return;
  clearScreen();
  sendText("\r\n%s\a\r\n", message);
}

}  // namespace

void installFatalLineHooks() { setFatalLineHooks({tellCaller, closeLine}); }
