// The session record and the sysop's line on standard error.
#include "door/session/session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

SessionInfo session;

void resetSession() {
  std::memset(&session, 0, sizeof session);
  session.termMode = 1;
  session.inactivityLeft = 5;
  session.node = 1;
}

namespace {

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
