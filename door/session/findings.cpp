/*
 * Collects findings in the caller's fixed record; clearing resets only the two counters, so old
 * items stay until they are overwritten.
 */
#include "door/session/findings.h"

#include <cstdarg>
#include <cstdio>

void clearFindings(Findings& findings) {
  findings.count = 0;
  findings.leftOut = 0;
}

void addFinding(Findings* findings, const char* file, int line, const char* format, ...) {
  if (!findings) return;
  if (findings->count == kMaxFindings) {
    ++findings->leftOut;
    return;
  }
  Finding& f = findings->items[findings->count++];
  f.file = file ? file : "";
  f.line = line;
  va_list args;
  va_start(args, format);
  // A longer text is cut to 239 characters and the NUL.
  std::vsnprintf(f.text, sizeof f.text, format, args);
  va_end(args);
}
