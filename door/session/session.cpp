// The sysop's line on standard error.
#include "door/session/session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/session/records.h"
#include "platform/console.h"

void tellSysop(const char* format, ...) {
  char text[512] = "zOLVARA: ";
  constexpr size_t kPrefix = 9;
  va_list args;
  va_start(args, format);
  // The one byte held back is for the newline: 9 of prefix, at most 501 of text, the newline and
  // the NUL fill all 512.
  std::vsnprintf(text + kPrefix, sizeof text - kPrefix - 1, format, args);
  va_end(args);
  std::strcat(text, "\n");
  stderrWrite(text, std::strlen(text));
}
