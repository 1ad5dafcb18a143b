// The session record and the fatal exit.
#include "door/session/session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

SessionInfo session;

void resetSession() {
  std::memset(&session, 0, sizeof session);
  session.termMode = 1;
  session.inactivityLeft = 5;
  session.node = 1;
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

FatalLineHooks lineHooks = {nullptr, nullptr};

struct SessionStart {
  SessionStart() { resetSession(); }
} sessionStart;

}  // namespace

void tellSysop(const char* format, ...) {
  char text[512] = "zOLVARA: ";
  constexpr size_t kPrefix = 9;
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + kPrefix, sizeof text - kPrefix - 1, format, args);
  va_end(args);
  std::strcat(text, "\n");
  stderrWrite(text, std::strlen(text));
}

void setFatalLineHooks(FatalLineHooks hooks) { lineHooks = hooks; }

void fatalExit(int16_t code) {
  localSetAttr(12);
  const char* message = code >= 1 && code <= 6 ? kFatalMessages[code - 1] : "Unknow Error";
  if (lineHooks.tellCaller) lineHooks.tellCaller(code, message);
  // The sysop gets every message as well, so that it is still there after the door has given
  // the terminal back (or when it never had it).
  char text[64];
  int n = std::snprintf(text, sizeof text, "\n%s\a\n", message);
  stdoutWrite(text, static_cast<size_t>(n));
  delayMs(kFatalPauseMs);
  if (lineHooks.closeLine) lineHooks.closeLine();
  platformExit(code);
}
