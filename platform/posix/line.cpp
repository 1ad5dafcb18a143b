// The caller's line on Linux: standard input and output, an inherited socket, a TCP
// connection to the BBS, or a serial device. Reads never block (a small read-ahead buffer lets
// a peek leave the byte waiting); a write returns once the byte is accepted; carrier is gone
// after end of file, a hang-up, an error, or DCD dropping.
#include "platform/line.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum LineKind {
  kClosed,
  kStdio,   // the caller on standard input and output
  kFd,      // an inherited, connected socket
  kTcp,     // a connection we made to the BBS
  kDevice,  // a serial port we opened
};

constexpr int kReadAhead = 256;
// A caller's side that takes no byte for this long (flow control held, a dead peer) counts
// as gone, so that the door cannot hang on a write.
constexpr int kWriteStallMs = 60000;
constexpr int kConnectTimeoutMs = 10000;

struct SavedTty {
  int fd;  // -1: nothing to restore
  termios attrs;
};

struct Line {
  LineKind kind;
  int inFd;
  int outFd;
  bool outIsSocket;  // send with MSG_NOSIGNAL
  bool modemLines;   // DCD can be read with TIOCMGET
  bool carrier;
  SavedTty saved[2];
  uint8_t buffer[kReadAhead];
  int head;  // next byte to hand out
  int tail;  // one past the last byte read
};

Line line = {kClosed, -1, -1, false, false, false, {{-1, {}}, {-1, {}}}, {}, 0, 0};

void resetState() {
  line.kind = kClosed;
  line.inFd = line.outFd = -1;
  line.outIsSocket = line.modemLines = line.carrier = false;
  line.saved[0].fd = line.saved[1].fd = -1;
  line.head = line.tail = 0;
}

bool isSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int accessMode(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : (flags & O_ACCMODE);
}

bool readable(int fd) {
  int m = accessMode(fd);
  return m == O_RDONLY || m == O_RDWR;
}

bool writable(int fd) {
  int m = accessMode(fd);
  return m == O_WRONLY || m == O_RDWR;
}

// A socket must have its peer, or every read would fail at once.
bool connectedIfSocket(int fd) {
  if (!isSocket(fd)) return true;
  sockaddr_storage peer;
  socklen_t size = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

// Saves a terminal's settings before anything is changed, so that a tty seen on both
// standard input and output is given back as it was.
void saveTty(int slot, int fd) {
  if (!isatty(fd)) return;
  if (tcgetattr(fd, &line.saved[slot].attrs) == 0) line.saved[slot].fd = fd;
}

// Raw bytes both ways at the speed already set; the BBS's speed and modem control stay.
void makeRaw(int slot) {
  if (line.saved[slot].fd < 0) return;
  termios raw = line.saved[slot].attrs;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(line.saved[slot].fd, TCSANOW, &raw);
}

void restoreTtys() {
  for (int slot = 1; slot >= 0; --slot) {
    if (line.saved[slot].fd < 0) continue;
    tcsetattr(line.saved[slot].fd, TCSADRAIN, &line.saved[slot].attrs);
    line.saved[slot].fd = -1;
  }
}

bool parseNumber(const char* text, long low, long high, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

bool openStdio() {
  if (!readable(0) || !writable(1)) return false;
  line.inFd = 0;
  line.outFd = 1;
  saveTty(0, 0);
  saveTty(1, 1);
  makeRaw(0);
  makeRaw(1);
  // On a terminal the hang-up comes as SIGHUP too; it must end the door through the carrier
  // test (status 3), not kill it.
  if (line.saved[0].fd >= 0 || line.saved[1].fd >= 0) signal(SIGHUP, SIG_IGN);
  return true;
}

bool openFd(const char* number) {
  long fd;
  if (!parseNumber(number, 0, 65535, &fd)) return false;
  int f = static_cast<int>(fd);
  if (accessMode(f) != O_RDWR || !connectedIfSocket(f)) return false;
  line.inFd = line.outFd = f;
  saveTty(0, f);  // a terminal handed over this way takes raw bytes too
  makeRaw(0);
  return true;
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

// HOST:PORT, the port after the last ':'; an IPv6 host may stand in brackets.
bool openTcp(const char* target) {
  const char* colon = std::strrchr(target, ':');
  if (!colon || colon == target) return false;
  char host[256];
  size_t length = static_cast<size_t>(colon - target);
  if (target[0] == '[' && length >= 2 && target[length - 1] == ']') {
    ++target;
    length -= 2;
  }
  if (length == 0 || length >= sizeof host) return false;
  std::memcpy(host, target, length);
  host[length] = 0;
  long port;
  if (!parseNumber(colon + 1, 1, 65535, &port)) return false;

  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, colon + 1, &hints, &found) != 0) return false;
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) fd = connectWithTimeout(ai);
  freeaddrinfo(found);
  if (fd < 0) return false;
  line.inFd = line.outFd = fd;
  return true;
}

bool openDevice(const char* path) {
  // Non-blocking, so that opening does not wait for DCD; no controlling terminal either.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  line.inFd = line.outFd = fd;
  if (!isatty(fd)) return false;  // a file or another device is no serial line
  saveTty(0, fd);
  makeRaw(0);
  int status;
  line.modemLines = ioctl(fd, TIOCMGET, &status) == 0;
  return true;
}

void loseCarrier() { line.carrier = false; }

// Takes what has arrived into the read-ahead buffer, never waiting. End of file, a hang-up
// or an error is the caller gone.
void fill() {
  if (line.kind == kClosed || !line.carrier) return;
  if (line.head == line.tail) line.head = line.tail = 0;
  pollfd p = {line.inFd, POLLIN, 0};
  int ready = poll(&p, 1, 0);
  if (ready < 0) {
    if (errno != EINTR) loseCarrier();
    return;
  }
  if (ready == 0) return;
  if (p.revents & POLLNVAL) {
    loseCarrier();
    return;
  }
  if (p.revents & POLLIN) {
    if (line.tail == kReadAhead) return;  // full: the kernel keeps the rest
    ssize_t n = read(line.inFd, line.buffer + line.tail, static_cast<size_t>(kReadAhead - line.tail));
    if (n > 0)
      line.tail += static_cast<int>(n);
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
      loseCarrier();
    return;
  }
  if (p.revents & (POLLHUP | POLLERR)) loseCarrier();
}

bool dcdUp() {
  int status = 0;
  if (ioctl(line.inFd, TIOCMGET, &status) != 0) return true;  // the read side will tell
  return (status & TIOCM_CAR) != 0;
}

}  // namespace

// Set once the BBS has said the caller is on standard input and output, even when that line
// then fails to open: the door's own messages must not reach the caller either way.
static bool callerOnStdio = false;

bool lineDeviceOpen(const char* spec) {
  if (line.kind != kClosed) lineDeviceClose();
  resetState();
  if (!spec) spec = "stdio";
  callerOnStdio = std::strcmp(spec, "stdio") == 0;
  // A caller who hangs up must end the door through the carrier test, not a signal.
  signal(SIGPIPE, SIG_IGN);
  LineKind kind;
  bool ok;
  if (std::strcmp(spec, "stdio") == 0) {
    kind = kStdio;
    ok = openStdio();
  } else if (std::strncmp(spec, "fd:", 3) == 0) {
    kind = kFd;
    ok = openFd(spec + 3);
  } else if (std::strncmp(spec, "tcp:", 4) == 0) {
    kind = kTcp;
    ok = openTcp(spec + 4);
  } else if (spec[0] == '/') {
    kind = kDevice;
    ok = openDevice(spec);
  } else {
    return false;
  }
  if (!ok) {
    restoreTtys();
    if (kind == kDevice && line.inFd >= 0) close(line.inFd);
    resetState();
    return false;
  }
  line.kind = kind;
  line.outIsSocket = isSocket(line.outFd);
  line.carrier = true;
  return true;
}

void lineDeviceClose() {
  if (line.kind == kClosed) return;
  restoreTtys();
  // Descriptors the BBS handed over stay as they are; only our own are closed.
  if (line.kind == kTcp || line.kind == kDevice) close(line.inFd);
  resetState();
}

void lineDeviceWrite(uint8_t b) {
  if (line.kind == kClosed || !line.carrier) return;
  for (;;) {
    // Waiting for room first bounds the wait even on a descriptor left blocking.
    pollfd p = {line.outFd, POLLOUT, 0};
    int ready = poll(&p, 1, kWriteStallMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLNVAL))) break;
    ssize_t n = line.outIsSocket ? send(line.outFd, &b, 1, MSG_NOSIGNAL) : write(line.outFd, &b, 1);
    if (n == 1) return;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;
  }
  loseCarrier();
}

bool lineDeviceCarrier() {
  if (line.kind == kClosed) return false;
  if (line.carrier && line.modemLines && !dcdUp()) loseCarrier();
  fill();
  return line.carrier;
}

int16_t lineDevicePeek() {
  if (line.head == line.tail) fill();
  if (line.head == line.tail) return -1;
  return line.buffer[line.head];
}

int16_t lineDeviceRead() {
  int16_t b = lineDevicePeek();
  if (b >= 0) ++line.head;
  return b;
}

int lineDeviceFd() { return line.kind == kClosed ? -1 : line.inFd; }

bool lineDeviceUsesStdout() { return callerOnStdio || (line.kind != kClosed && line.outFd == 1); }
