#include "platform/linename.h"

#include <cstring>

namespace {

// Decimal digits only, from low to high.
bool numberIn(const char* text, long low, long high) {
  if (!*text) return false;
  long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
    if (value > high) return false;
  }
  return value >= low;
}

// HOST:PORT, the port after the last ':'; an IPv6 host may stand in brackets.
bool hostAndPort(const char* target) {
  const char* colon = std::strrchr(target, ':');
  if (!colon || colon == target) return false;
  size_t length = static_cast<size_t>(colon - target);
  if (target[0] == '[' && length >= 2 && target[length - 1] == ']') length -= 2;
  return length > 0 && numberIn(colon + 1, 1, 65535);
}

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool lineNameValid(const char* line) {
  if (!line || !*line) return false;
  if (std::strcmp(line, "stdio") == 0) return true;
  // The descriptor from DOOR32.SYS's handle line.
  if (std::strcmp(line, "fd") == 0 || std::strcmp(line, "telnet") == 0) return true;
  if (startsWith(line, "fd:")) return numberIn(line + 3, 0, 65535);
  if (startsWith(line, "telnet:")) return numberIn(line + 7, 0, 65535);
  if (startsWith(line, "tcp:")) return hostAndPort(line + 4);
  if (startsWith(line, "listen:")) return hostAndPort(line + 7);
  return line[0] == '/' && line[1];
}
