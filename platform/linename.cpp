/*
 * Checks a line's name by its form alone, opening and resolving nothing. Names with a host go
 * through the same splitter that hands out host and port, so a name accepted here also splits into
 * a buffer of kLineHostSize.
 */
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
    // Leaving at the first excess keeps value from overflowing however long the text is: with high
    // 65535 it never passes 655359.
    if (value > high) return false;
  }
  return value >= low;
}

bool hostAndPort(const char* target) {
  char host[kLineHostSize];
  uint16_t port;
  return splitHostPort(target, host, sizeof host, &port);
}

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

bool splitHostPort(const char* target, char* host, int hostSize, uint16_t* port) {
  const char* colon = std::strrchr(target, ':');
  if (!colon || colon == target || !numberIn(colon + 1, 1, 65535)) return false;
  size_t length = static_cast<size_t>(colon - target);
  // "[::1]:23" splits at its last colon: length 5 drops to 3 and the host is "::1". "[]:23" drops
  // to 0 and is refused below.
  if (target[0] == '[' && length >= 2 && target[length - 1] == ']') {
    ++target;
    length -= 2;
  } else if (std::memchr(target, ':', length)) {
    return false;  // listen:::1 would be every interface's port 1, not ::1
  }
  if (length == 0 || length >= static_cast<size_t>(hostSize)) return false;
  std::memcpy(host, target, length);
  host[length] = 0;
  long value = 0;
  // numberIn has already proved these are digits from 1 to 65535, so the cast loses nothing.
  for (const char* p = colon + 1; *p; ++p) value = value * 10 + (*p - '0');
  *port = static_cast<uint16_t>(value);
  return true;
}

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
