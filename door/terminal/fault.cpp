// The fatal exit: the message to the caller and to the sysop, the pause, the line given back.
#include "door/terminal/fault.h"

#include <cstdio>

#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/wait.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

const char* const kFatalMessages[6] = {
    "No Fossil driver present!",
    "DORINFO1.DEF not found",
    "Carrier Lost! Line dropped!",
    "Inactivity time expired. Returning to BBS...",
    "Your time is over. Returning to BBS...",
    "File I/O error",
};

// The line is gone or was never there for codes 1 to 3: only the sysop sees those.
void tellCaller(int code, const char* message) {
  if (code >= 1 && code <= 3) return;
  clearScreen();
  sendText("\r\n%s\a\r\n", message);
}

}  // namespace

void fatalExit(int code) {
  localSetAttr(12);
  const char* message = code >= 1 && code <= 6 ? kFatalMessages[code - 1] : "Unknow Error";
  tellCaller(code, message);
  // The sysop gets every message as well, so that it is still there after the door has given
  // the terminal back (or when it never had it).
  char text[64];
  int n = std::snprintf(text, sizeof text, "\n%s\a\n", message);
  stdoutWrite(text, static_cast<size_t>(n));
  awaitMs(kFatalPauseMs);
  closeLine();
  platformExit(code);
}
