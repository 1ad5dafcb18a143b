// The TCP ends of the caller's line, each a plain connected descriptor when done.
#include "platform/posix/line/linesocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linename.h"
#include "platform/posix/line/hostaddr.h"

namespace {

constexpr int kConnectTimeoutMs = 10000;
// How often a wait for a telnet caller asks whether to give up.
constexpr int kListenLookMs = 250;

bool resolve(const char* target, HostAddresses* found) {
  char host[kLineHostSize];
  uint16_t port;
  found->count = 0;
  if (splitHostPort(target, host, sizeof host, &port) && findHostAddresses(host, port, found)) return true;
  errno = ENXIO;  // no such host: the line tells it apart
  return false;
}

const sockaddr* addressOf(const HostAddresses& found, int i) {
  return reinterpret_cast<const sockaddr*>(&found.address[i]);
}

// Connects without blocking, so that a BBS that does not answer cannot hold the door.
int connectWithTimeout(const sockaddr* address, socklen_t length) {
  int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, address, length) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    int ready = poll(&p, 1, kConnectTimeoutMs);
    // Writable with no error or hang-up is connected; only a failure has its error to fetch.
    if (ready == 1 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) return fd;
    if (ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
      return fd;
    if (ready == 0) errno = ETIMEDOUT;
    else if (ready > 0 && error) errno = error;
  }
  int error = errno;
  close(fd);
  errno = error;
  return -1;
}

int listenOn(const sockaddr* address, socklen_t length) {
  int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, address, length) == 0 && listen(fd, 1) == 0) return fd;
  int error = errno;
  close(fd);
  errno = error;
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
  errno = EINTR;  // given up
  return -1;
}

}  // namespace

int lineConnect(const char* target) {
  HostAddresses found;
  if (!resolve(target, &found)) return -1;
  int fd = -1;
  for (int i = 0; i < found.count && fd < 0; ++i) fd = connectWithTimeout(addressOf(found, i), found.length[i]);
  return fd;
}

int lineAcceptOne(const char* target, bool (*giveUp)()) {
  HostAddresses found;
  if (!resolve(target, &found)) return -1;
  int listener = -1;
  for (int i = 0; i < found.count && listener < 0; ++i) listener = listenOn(addressOf(found, i), found.length[i]);
  if (listener < 0) return -1;
  std::fprintf(stderr, "zOLVARA: waiting for a telnet caller on %s\n", target);
  int fd = acceptOne(listener, giveUp);
  int error = errno;
  close(listener);
  errno = error;
  return fd;
}

void lineNoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
