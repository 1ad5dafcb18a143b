// What a descriptor brings within a short while, for tests that talk to the door over a line.
#pragma once
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>

// What arrives within timeoutMs of each read, up to the count.
inline std::string readSome(int fd, size_t count, int timeoutMs = 2000) {
  std::string got;
  while (got.size() < count) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    char buffer[8192];
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}
