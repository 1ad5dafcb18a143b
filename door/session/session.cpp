// The session record and the fatal exit.
#include "door/session/session.h"

#include <cstdio>
#include <cstring>

#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

SessionInfo session;

void resetSession() {
  std::memset(&session, 0, sizeof session);
  session.termMode = 1;
  session.inactivityLeft = 5;
}

namespace {

const char* const kFatalMessages[6] = {
    "No Fossil driver present!",
    "DORINFO1.DEF not found",
    "Carrier Lost! Line dropped!",
    "Inactivity time expired. Returning to BBS...",
    "Your time is over. Returning to BBS...",
    "File I/O error",
};

struct SessionStart {
  SessionStart() { resetSession(); }
} sessionStart;

}  // namespace

void fatalExit(int16_t code) {
  localSetAttr(12);
  const char* message = code >= 1 && code <= 6 ? kFatalMessages[code - 1] : "Unknow Error";
  if (code < 1 || code > 3) {
    clearScreen();
    sendText("\r\n%s\a\r\n", message);
  }
  // The line is gone or was never there for codes 1 to 3: only the sysop sees those. The
  // others reach the caller above; the sysop gets them as well, so that they are still there
  // after the door has given the terminal back (or when it never had it).
  char text[64];
  int n = std::snprintf(text, sizeof text, "\n%s\a\n", message);
  stdoutWrite(text, static_cast<size_t>(n));
  delayMs(1500);
  closeLine();
  platformExit(code);
}
