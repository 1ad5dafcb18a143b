// PC colour order (black, blue, green, cyan, red, magenta, brown, white) differs from ANSI's
// (black, red, green, yellow, blue, magenta, cyan, white): blue and red, cyan and brown swap.
#include "platform/posix/terminal/sgr.h"

#include <cstdio>

namespace {
constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

int attrToSgr(uint8_t attr, char out[kSgrSize]) {
  int fg = ((attr & 0x08) ? 90 : 30) + kPcToAnsi[attr & 7];
  int bg = 40 + kPcToAnsi[(attr >> 4) & 7];
  int n = std::snprintf(out, kSgrSize, "\x1b[0;%s%d;%dm", (attr & 0x80) ? "5;" : "", fg, bg);
  return n;
}
