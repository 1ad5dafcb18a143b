// The TCP ends of the caller's line, each a plain connected descriptor when done.
#include "platform/posix/linesocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kConnectTimeoutMs = 10000;
// How often a wait for a telnet caller asks whether to give up.
constexpr int kListenLookMs = 250;

bool validPort(const char* text) {
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  return !errno && !*end && v >= 1 && v <= 65535;
}

// HOST:PORT, the port after the last ':'; an IPv6 host may stand in brackets. The port is
// left as text for getaddrinfo.
bool splitHostPort(const char* target, char* host, size_t hostSize, const char** port) {
  const char* colon = std::strrchr(target, ':');
  if (!colon || colon == target) return false;
  size_t length = static_cast<size_t>(colon - target);
  if (target[0] == '[' && length >= 2 && target[length - 1] == ']') {
    ++target;
    length -= 2;
  }
  if (length == 0 || length >= hostSize || !validPort(colon + 1)) return false;
  std::memcpy(host, target, length);
  host[length] = 0;
  *port = colon + 1;
  return true;
}

addrinfo* resolve(const char* target, int flags) {
  char host[256];
  const char* port;
  if (!splitHostPort(target, host, sizeof host, &port)) return nullptr;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  return getaddrinfo(host, port, &hints, &found) == 0 ? found : nullptr;
}

// Connects without blocking, so that a BBS that does not answer cannot hold the door.
int connectWithTimeout(const addrinfo* ai) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) return -1;
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (poll(&p, 1, kConnectTimeoutMs) == 1 &&
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
      return fd;
  }
  close(fd);
  return -1;
}

int listenOn(const addrinfo* ai) {
  int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 1) == 0) return fd;
  close(fd);
  return -1;
}

// poll() in short rounds rather than a blocking accept(), which a signal handler installed
// with SA_RESTART would resume for ever: a hang-up ends the wait.
int acceptOne(int listener, bool (*giveUp)()) {
  while (!giveUp()) {
    pollfd p = {listener, POLLIN, 0};
    int ready = poll(&p, 1, kListenLookMs);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) return -1;
  }
  return -1;
}

}  // namespace

int lineConnect(const char* target) {
  addrinfo* found = resolve(target, 0);
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = connectWithTimeout(ai);
  if (found) freeaddrinfo(found);
  return fd;
}

int lineAcceptOne(const char* target, bool (*giveUp)()) {
  addrinfo* found = resolve(target, AI_PASSIVE);
  int listener = -1;
  for (addrinfo* ai = found; ai && listener < 0; ai = ai->ai_next) listener = listenOn(ai);
  if (found) freeaddrinfo(found);
  if (listener < 0) return -1;
  std::fprintf(stderr, "zOLVARA: waiting for a telnet caller on %s\n", target);
  int fd = acceptOne(listener, giveUp);
  close(listener);
  return fd;
}

void lineNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
