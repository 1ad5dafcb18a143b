// The caller's line on Linux: standard input and output, an inherited socket (raw or
// telnet), a TCP connection to the BBS, one telnet caller taken on a listening socket, or a
// serial device. Reads never block (a small read-ahead buffer lets a peek leave the byte
// waiting). Bytes for the caller collect in a fixed buffer that goes out in one write when the
// door is about to wait, when it is full and before the process ends; the carrier test reads
// the state the last read, write, flush or hang-up left, without a system call.
#include "platform/line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gathered.h"
#include "platform/posix/line/linesocket.h"
#include "platform/posix/line/posixline.h"
#include "platform/posix/line/telnet.h"
#include "platform/signals.h"

namespace {

enum LineKind {
  kClosed,
  kStdio,   // the caller on standard input and output
  kFd,      // an inherited, connected socket
  kTelnet,  // an inherited socket that speaks telnet
  kTcp,     // a connection we made to the BBS
  kListen,  // a telnet caller we took on our own listening socket
  kDevice,  // a serial port we opened
};

constexpr int kReadAhead = 256;
// Big enough for a whole chat screen; a caller byte may take two bytes on telnet.
constexpr int kOutSize = 8192;
// Written at once to a descriptor that blocks: a size that fits once poll() says "room".
constexpr int kBlockingChunk = 256;
// Kept free for the telnet answers to one read-ahead's worth of commands (at most 3 bytes
// for every 2 taken in): a read is made only when they fit.
constexpr int kAnswerRoom = kReadAhead * 3 / 2;
// DCD is asked for at most this often, so that a carrier test after every byte stays cheap
// on a serial line too.
constexpr uint64_t kDcdLookMs = 100;

struct SavedTty {
  int fd;  // -1: nothing to restore
  termios attrs;
};

struct Line {
  LineKind kind;
  int inFd;
  int outFd;
  int ownIn;          // descriptors we opened and must close, -1 when none
  int ownOut;
  bool onStdout;      // the caller's bytes go to standard output
  bool outIsSocket;   // send with MSG_NOSIGNAL | MSG_DONTWAIT
  // TCP_NODELAY is set after the first flush: a connection with nothing sent yet holds back
  // no segment of it (Nagle waits only behind a small segment not yet acknowledged), and the
  // caller's first screen leaves without the call in front of it.
  bool noDelayDue;
  bool inIsSocket;    // recv with MSG_DONTWAIT
  bool inNonBlocking;   // a read returns at once: no poll() before it
  bool outNonBlocking;  // a write returns at once: no poll() before it
  bool modemLines;    // DCD can be read with TIOCMGET
  bool telnet;
  bool carrier;
  uint64_t dcdLookedMs;  // when DCD was last asked for
  SavedTty saved[2];
  uint8_t buffer[kReadAhead];
  int head;  // next byte to hand out
  int tail;  // one past the last byte read
  // The last read came back short (or none was made yet): the kernel held nothing more then,
  // so the next look at an empty buffer with bytes queued sends them and lets the door wait,
  // instead of reading again only to find nothing. The wait tells when more has come.
  bool drained;
  // The wait watched the line and saw nothing come: until the next wait nothing is read (what
  // comes meanwhile ends that wait at once).
  bool quiet;
  int outLength;
  TelnetFilter filter;
  LineCounts counts;
  bool flushAtExitSet;  // once a run: resetState leaves it
  // Set once the BBS has said the caller is on standard input and output, even when that line
  // then fails to open: the door's own messages must not reach the caller either way.
  bool callerOnStdio;
  // Last: only as much of it is written as the biggest batch held, so that a door that drew
  // its screens and waits keeps no page of it beyond that.
  uint8_t out[kOutSize];
};

// The fields and a first screen's batch of output share one page.
APART Line line;

// Set from a signal handler: the carrier reads as lost from then on.
volatile sig_atomic_t hungUp = 0;

void resetState() {
  line.kind = kClosed;
  line.inFd = line.outFd = line.ownIn = line.ownOut = -1;
  line.onStdout = line.outIsSocket = line.inIsSocket = line.noDelayDue = false;
  line.inNonBlocking = line.outNonBlocking = false;
  line.modemLines = line.telnet = line.carrier = false;
  line.dcdLookedMs = 0;
  line.saved[0].fd = line.saved[1].fd = -1;
  line.head = line.tail = 0;
  line.drained = true;
  line.outLength = 0;
  telnetReset(line.filter);
}

bool isSocket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

int accessMode(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : (flags & O_ACCMODE);
}

bool nonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0;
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

// Our own open file description of the same pipe or terminal, non-blocking, so that reads and
// writes never wait while the flags of the BBS's descriptor stay as they are. -1 when the
// file cannot be opened again; the descriptor is then used as it is.
int reopenNonBlocking(int fd, int mode) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return open(path, mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

// A terminal on the far side hangs up with SIGHUP too; it must end the door through the
// carrier test (status 3), not kill it. A handler already in place (one that marks the line
// as hung up) stays.
void keepSighup() {
  struct sigaction current;
  if (sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGHUP, SIG_IGN);
}

// Why an open failed where errno does not say it.
const char* openWhy = nullptr;

// A caller is on a socket, a pipe, a terminal or another character device. A regular file (a
// DOOR32.SYS handle that names the host's own file), a directory or a block device is none:
// writing the screens there would overwrite it.
bool callerKind(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return true;
  static char why[80];
  std::snprintf(why, sizeof why, "descriptor %d is no socket, pipe, terminal or character device", fd);
  openWhy = why;
  return false;
}

bool openStdio() {
  if (!readable(0) || !writable(1)) {
    openWhy = "standard input is not open for reading, or standard output not for writing";
    return false;
  }
  if (!callerKind(0) || !callerKind(1)) return false;
  line.inFd = 0;
  line.outFd = 1;
  line.onStdout = true;
  saveTty(0, 0);
  saveTty(1, 1);
  makeRaw(0);
  makeRaw(1);
  if (line.saved[0].fd >= 0 || line.saved[1].fd >= 0) keepSighup();
  if (!isSocket(0)) line.ownIn = reopenNonBlocking(0, O_RDONLY);
  if (!isSocket(1)) line.ownOut = reopenNonBlocking(1, O_WRONLY);
  if (line.ownIn >= 0) line.inFd = line.ownIn;
  if (line.ownOut >= 0) line.outFd = line.ownOut;
  return true;
}

bool openFd(const char* number) {
  long fd;
  if (!parseNumber(number, 0, 65535, &fd)) return false;
  int f = static_cast<int>(fd);
  int mode = accessMode(f);
  if (mode >= 0 && mode != O_RDWR) openWhy = "the descriptor is not open for reading and writing";
  if (mode != O_RDWR || !callerKind(f) || !connectedIfSocket(f)) return false;
  line.inFd = line.outFd = f;
  line.onStdout = f == 1;
  saveTty(0, f);  // a terminal handed over this way takes raw bytes too
  makeRaw(0);
  if (!isSocket(f)) {
    line.ownIn = reopenNonBlocking(f, O_RDWR);
    if (line.ownIn >= 0) line.inFd = line.outFd = line.ownIn;
  }
  return true;
}

// The socket side's reasons that errno alone does not tell.
void socketWhy() {
  if (errno == ENXIO) openWhy = "the host is neither a numeric address nor a name in /etc/hosts";
  if (errno == EINTR) openWhy = "the wait for a caller was ended";
}

bool openTcp(const char* target) {
  int fd = lineConnect(target);
  if (fd < 0) socketWhy();
  if (fd < 0) return false;
  line.inFd = line.outFd = line.ownIn = fd;
  return true;
}

bool giveUpListening() { return hungUp || signalEndStatus(); }

bool openListen(const char* target) {
  int fd = lineAcceptOne(target, giveUpListening);
  if (fd < 0) socketWhy();
  if (fd < 0) return false;
  line.inFd = line.outFd = line.ownIn = fd;
  return true;
}

bool openDevice(const char* path) {
  // Non-blocking, so that opening does not wait for DCD; no controlling terminal either.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  line.inFd = line.outFd = line.ownIn = fd;
  if (!isatty(fd)) {  // a file or another device is no serial line
    openWhy = "it is no terminal, and so no serial port";
    return false;
  }
  saveTty(0, fd);
  makeRaw(0);
  int status;
  line.modemLines = ioctl(fd, TIOCMGET, &status) == 0;
  return true;
}

void closeOwn() {
  if (line.ownOut >= 0 && line.ownOut != line.ownIn) close(line.ownOut);
  if (line.ownIn >= 0) close(line.ownIn);
  line.ownIn = line.ownOut = -1;
}

void loseCarrier() {
  line.carrier = false;
  line.outLength = 0;  // nobody is there to read it
}

uint64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// A look, never a wait: the caller's side of a descriptor that blocks takes a piece now.
// EAGAIN when it is full, EPIPE when it failed.
bool roomNow() {
  pollfd p = {line.outFd, POLLOUT, 0};
  ++line.counts.polls;
  int ready = poll(&p, 1, 0);
  if (ready > 0 && !(p.revents & (POLLERR | POLLNVAL))) return true;
  errno = ready < 0 && errno == EINTR ? EINTR : ready > 0 ? EPIPE : EAGAIN;
  return false;
}

ssize_t writeSome(const uint8_t* bytes, size_t count) {
  if (line.outIsSocket) {
    ++line.counts.writes;
    return send(line.outFd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  if (!line.outNonBlocking && !roomNow()) return -1;
  ++line.counts.writes;
  if (line.outNonBlocking) return write(line.outFd, bytes, count);
  return write(line.outFd, bytes, count < size_t(kBlockingChunk) ? count : size_t(kBlockingChunk));
}

// What is collected goes out as far as the caller's side takes it now; what cannot go out at
// all means the caller is gone. False when bytes are left for a side that is full: the door
// waits for room in its one wait and flushes again.
bool flushOut() {
  int done = 0;
  bool full = false;
  while (done < line.outLength) {
    if (hungUp) break;
    ssize_t n = writeSome(line.out + done, static_cast<size_t>(line.outLength - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    break;
  }
  if (done > 0 && line.noDelayDue) {
    line.noDelayDue = false;
    lineNoDelay(line.outFd);
  }
  if (full) {
    std::memmove(line.out, line.out + done, static_cast<size_t>(line.outLength - done));
    line.outLength -= done;
    return false;
  }
  bool complete = done == line.outLength;
  line.outLength = 0;
  if (!complete) loseCarrier();
  return true;
}

// At the end nobody else is left to serve: what the door left collected waits for the
// caller's side here, as long as a stalled side is given.
void drainAtEnd() {
  uint64_t until = nowMs() + kLineStallMs;
  while (line.carrier && line.outLength > 0 && !flushOut()) {
    uint64_t now = nowMs();
    pollfd p = {line.outFd, POLLOUT, 0};
    ++line.counts.polls;
    if (now >= until || (poll(&p, 1, static_cast<int>(until - now)) < 0 && errno != EINTR)) loseCarrier();
  }
}

// Raw bytes for the network, already escaped (telnet answers); room is made first.
void queue(const uint8_t* bytes, int count) {
  if (line.outLength + count > kOutSize) flushOut();
  if (!line.carrier || line.outLength + count > kOutSize) return;
  std::memcpy(line.out + line.outLength, bytes, static_cast<size_t>(count));
  line.outLength += count;
}

// Telnet commands and answers never reach the door; the caller's bytes do.
void takeIn(const uint8_t* raw, int count) {
  if (!line.telnet) {
    std::memcpy(line.buffer + line.tail, raw, static_cast<size_t>(count));
    line.tail += count;
    return;
  }
  for (int i = 0; i < count; ++i) {
    TelnetStep step = telnetReceive(line.filter, raw[i]);
    if (step.callerByte >= 0) line.buffer[line.tail++] = static_cast<uint8_t>(step.callerByte);
    if (step.replyLength) queue(step.reply, step.replyLength);
  }
}

// Takes what has arrived into the read-ahead buffer, never waiting. End of file, a hang-up
// or an error is the caller gone.
void fill() {
  if (line.kind == kClosed || !line.carrier) return;
  if (hungUp) {
    loseCarrier();
    return;
  }
  if (line.head == line.tail) line.head = line.tail = 0;
  if (line.tail == kReadAhead) return;  // full: the kernel keeps the rest
  // No room for the answers to what may come: it waits in the kernel until the caller's side
  // has taken the door's bytes (the door waits for that before it waits for input).
  if (line.telnet && line.outLength + kAnswerRoom > kOutSize) flushOut();
  if (line.telnet && line.outLength + kAnswerRoom > kOutSize) return;
  if (!line.inIsSocket && !line.inNonBlocking) {
    pollfd p = {line.inFd, POLLIN, 0};
    ++line.counts.polls;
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
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR)) loseCarrier();
      return;
    }
  }
  // A read that telnet commands took up whole says nothing about the caller: read on.
  for (;;) {
    uint8_t raw[kReadAhead];
    size_t room = static_cast<size_t>(kReadAhead - line.tail);
    ++line.counts.reads;
    ssize_t n = line.inIsSocket ? recv(line.inFd, raw, room, MSG_DONTWAIT) : read(line.inFd, raw, room);
    line.drained = n > 0 && static_cast<size_t>(n) < room;
    if (n > 0) {
      takeIn(raw, static_cast<int>(n));
      if (static_cast<size_t>(n) == room && line.head == line.tail && line.carrier &&
          line.inNonBlocking)
        continue;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      loseCarrier();
    }
    return;
  }
}

bool dcdUp() {
  int status = 0;
  ++line.counts.others;
  if (ioctl(line.inFd, TIOCMGET, &status) != 0) return true;  // the read side will tell
  return (status & TIOCM_CAR) != 0;
}

// A hang-up marked by a signal, or DCD found down when it was last due to be asked.
void lookAtCarrier() {
  if (hungUp) loseCarrier();
  if (!line.carrier || !line.modemLines) return;
  uint64_t now = nowMs();
  if (now - line.dcdLookedMs < kDcdLookMs) return;
  line.dcdLookedMs = now;
  if (!dcdUp()) loseCarrier();
}

void flushAtExit() { drainAtEnd(); }

}  // namespace

static char openFailure[128] = "";

const char* lineDeviceOpenFailure() { return openFailure; }

bool lineDeviceOpen(const char* name) {
  if (line.kind != kClosed) lineDeviceClose();
  resetState();
  line.counts = LineCounts{};
  // The line's small statics are written only when they change: their page stays the zero
  // page while the door runs on (the record holds what it writes).
  if (hungUp) hungUp = 0;
  if (!name) name = "stdio";
  line.callerOnStdio = std::strcmp(name, "stdio") == 0;
  // A caller who hangs up must end the door through the carrier test, not a signal.
  signal(SIGPIPE, SIG_IGN);
  LineKind kind;
  bool ok;
  if (openWhy) openWhy = nullptr;
  errno = 0;
  if (std::strcmp(name, "stdio") == 0) {
    kind = kStdio;
    ok = openStdio();
  } else if (std::strncmp(name, "fd:", 3) == 0) {
    kind = kFd;
    ok = openFd(name + 3);
  } else if (std::strncmp(name, "telnet:", 7) == 0) {
    kind = kTelnet;
    ok = openFd(name + 7);
    if (ok && !isSocket(line.inFd)) {
      openWhy = "the descriptor is no socket";
      ok = false;
    }
  } else if (std::strncmp(name, "tcp:", 4) == 0) {
    kind = kTcp;
    ok = openTcp(name + 4);
  } else if (std::strncmp(name, "listen:", 7) == 0) {
    kind = kListen;
    ok = openListen(name + 7);
  } else if (name[0] == '/') {
    kind = kDevice;
    ok = openDevice(name);
  } else {
    kind = kClosed;
    ok = false;
    openWhy = "it is no line this door can open";
  }
  if (!ok) {
    int error = errno;
    std::snprintf(openFailure, sizeof openFailure, "%s",
                  openWhy ? openWhy : error ? std::strerror(error) : "it cannot be used");
    restoreTtys();
    closeOwn();
    resetState();
    return false;
  }
  if (!line.flushAtExitSet) line.flushAtExitSet = std::atexit(flushAtExit) == 0;
  line.kind = kind;
  line.telnet = kind == kTelnet || kind == kListen;
  // A connection the door made or took is a socket: no look needed.
  line.inIsSocket = kind == kTcp || kind == kListen || isSocket(line.inFd);
  line.outIsSocket = line.outFd == line.inFd ? line.inIsSocket : isSocket(line.outFd);
  line.inNonBlocking = line.inIsSocket || nonBlocking(line.inFd);
  line.outNonBlocking = line.outIsSocket || nonBlocking(line.outFd);
  line.noDelayDue = line.outIsSocket;
  line.carrier = true;
  if (kind == kListen) {
    uint8_t offer[6];
    queue(offer, telnetOffer(line.filter, offer));
    lineDeviceFlush();  // the caller's client is in character mode before the first screen
  }
  return true;
}

void lineDeviceClose() {
  if (line.kind == kClosed) return;
  lookAtCarrier();
  drainAtEnd();
  restoreTtys();
  // Descriptors the BBS handed over stay as they are; only our own are closed.
  closeOwn();
  resetState();
}

bool lineDeviceWrite(uint8_t b) {
  if (line.kind == kClosed || !line.carrier) return true;  // nobody to take it
  if (line.outLength + 2 > kOutSize) flushOut();
  if (!line.carrier) return true;
  if (line.outLength + 2 > kOutSize) return false;
  if (line.telnet)
    line.outLength += telnetEscape(b, line.out + line.outLength);
  else
    line.out[line.outLength++] = b;
  if (line.outLength == kOutSize) flushOut();
  return true;
}

bool lineDeviceFlush() {
  if (line.kind == kClosed) return true;
  lookAtCarrier();
  if (!line.carrier || line.outLength == 0) return true;
  return flushOut();
}

void lineDeviceHangUp() { hungUp = 1; }

bool lineDeviceCarrier() {
  if (line.kind == kClosed) return false;
  lookAtCarrier();
  return line.carrier;
}

void lineDeviceQuiet(bool quiet) { line.quiet = quiet; }

int lineDevicePeek() {
  if (line.head == line.tail && line.quiet) {
    if (line.carrier && line.outLength > 0) flushOut();
    return -1;
  }
  if (line.head == line.tail) {
    if (line.drained && line.carrier && line.outLength > 0) {
      line.drained = false;  // once: a door that looks again without waiting reads again
      flushOut();
      return -1;
    }
    fill();
  }
  if (line.head == line.tail) {
    // Nothing from the caller: the door is about to wait for it, so what it sent leaves now.
    if (line.carrier && line.outLength > 0) flushOut();
    return -1;
  }
  return line.buffer[line.head];
}

int lineDeviceRead() {
  int b = lineDevicePeek();
  if (b >= 0) ++line.head;
  return b;
}

int lineDeviceFd() { return line.kind == kClosed ? -1 : line.inFd; }

int lineDeviceOutFd() { return line.kind == kClosed ? -1 : line.outFd; }

bool lineDeviceUsesStdout() { return line.callerOnStdio || (line.kind != kClosed && line.onStdout); }

bool lineDeviceHolding() { return line.kind != kClosed && line.head != line.tail; }

bool lineDeviceIsTerminal() {
  return line.kind != kClosed && line.kind != kStdio && !line.onStdout && line.saved[0].fd >= 0;
}

LineCounts lineDeviceCounts() { return line.counts; }
