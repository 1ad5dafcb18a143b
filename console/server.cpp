// The local console served on a Unix socket. Every attached console gets the whole screen as
// cells whenever it changed and draws it itself; a console that cannot take a message at once
// keeps the part already started and gets the newest screen once that is out, so a stalled
// console costs the door nothing but skipped frames. Keys come decoded, as PC key words.
#include "console/server.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/gathered.h"
#include "console/nodedir.h"
#include "console/peercred.h"
#include "console/wire.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/screen.h"

namespace {

constexpr int kMaxClients = kConsolePollMax - 1;
constexpr int kValueWarningSize = 192;
constexpr size_t kInSize = kWireHeaderSize + 2 * kWireMaxKeys;
constexpr size_t kOutSize = kWireMaxMessage + kWireHeaderSize + kStatusPayloadSize;

// The paging line the door draws on row 25 while it pages; once it is gone, the page is over.
constexpr char kPageHint[] = "Press C to chat with user";
constexpr int kPageHintColumn = 5;
// The chat's help line, there from the chat screen on (a C typed ahead ends the page before
// any refresh could see the hint).
constexpr char kChatHelp[] = "[ALT C] Toggle SysOp/zOLVARA Chat";
constexpr int kChatHelpColumn = 2;

// A connection that has not said hello by then is closed: it holds a slot for nothing.
constexpr int64_t kHelloNs = 2000000000;

int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Screens go to the consoles at most this often; a change in between waits for the next frame
// (the wait wakes for it), so that a flood of echoed bytes costs the door a frame per 25 ms.
constexpr int64_t kFrameNs = 25000000;

// A console's buffers, apart from its slot: a connection that goes before its hello (a door
// starting on the same node checks that this one lives) writes no page of them.
struct ClientBuffers {
  uint8_t in[kInSize];
  uint8_t out[kOutSize];
  ScreenCell sent[kScreenRows][kScreenColumns];  // the cells this console has been sent
};

// A free slot is all zero: nothing of the record is written before a console comes, so that
// its pages stay untouched in a door nobody watches.
struct Client {
  bool used;
  int fd;
  bool privileged;   // the door's user or root: the last free slot is theirs
  int64_t helloBy;   // when a missing hello ends the connection
  bool helloDone;
  uint8_t mode;
  bool closeWhenSent;
  ClientBuffers* buf;  // set when the slot is taken
  size_t inHave;
  size_t outStart, outEnd;
  uint32_t statusSent, screenSent;  // generations already queued
  bool haveBase;                     // the whole screen went: only changed cells from now on
};

// What the door writes while nobody watches (the slots too: a door starting on the same node
// connects to check that this one lives). The frame and the buffers are apart, in Screens:
// they are written only once a console comes.
struct Server {
  bool running;
  bool atexitInstalled;
  int listenFd;
  NodeDir dir;
  char name[kNodeNameSize];
  PeerPolicy policy;
  ConsoleNodeInfo info;
  ConsoleStatus shown;  // as the door handed it down last
  int64_t since;
  bool pageBegun, hintSeen, pageOver;
  NodeStatus status;
  uint32_t statusGen;
  bool haveFrame;
  uint32_t screenGen;
  int64_t nextFrameAt;
  bool framePending;  // the screen changed since the last frame
  uint16_t* keysOut;  // where the keys of the current round go
  int keysMax, keysCount;
  Client clients[kMaxClients];
};
GATHERED Server server;

struct Screens {
  LocalScreen frame;  // the screen as the consoles get it now
  ClientBuffers buffers[kMaxClients];
};
Screens screens;

void dropClient(Client& c) {
  if (c.used) close(c.fd);
  c.used = false;
}

void flush(Client& c) {
  while (c.outStart < c.outEnd) {
    ssize_t n = send(c.fd, c.buf->out + c.outStart, c.outEnd - c.outStart, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      dropClient(c);
      return;
    }
    c.outStart += static_cast<size_t>(n);
  }
  c.outStart = c.outEnd = 0;
  if (c.closeWhenSent) dropClient(c);
}

// Queues what the console lacks, but only into an empty buffer: a message is never cut, and a
// console that is behind gets the newest screen rather than every one it missed.
void feed(Client& c) {
  if (!c.used || !c.helloDone || c.outEnd != 0) return;
  if (c.statusSent != server.statusGen) {
    c.outEnd += wireStatus(server.status, c.buf->out + c.outEnd);
    c.statusSent = server.statusGen;
  }
  if (c.mode == kModeAttach && c.screenSent != server.screenGen && server.haveFrame) {
    size_t n = c.haveBase ? wireCells(screens.frame, c.buf->sent, c.buf->out + c.outEnd) : 0;
    if (n == 0) n = wireScreen(screens.frame, c.buf->out + c.outEnd);
    c.outEnd += n;
    std::memcpy(c.buf->sent, screens.frame.cells, sizeof c.buf->sent);
    c.haveBase = true;
    c.screenSent = server.screenGen;
  }
  if (c.mode == kModeList) c.closeWhenSent = true;
  if (c.outEnd) flush(c);
}

bool screenRowShows(int row, int column, const char* text) {
  for (int i = 0; text[i]; ++i) {
    int c = column - 1 + i;
    if (c >= kScreenColumns || localScreen.cells[row - 1][c].ch != static_cast<uint8_t>(text[i]))
      return false;
  }
  return true;
}

uint8_t currentState(int answering) {
  if (answering != 0 && answering != 1) return kStateEnded;
  if (!server.pageBegun) return kStateStarting;
  if (!server.pageOver) {
    // The page screen comes first, then the hint; the page is over once the hint is gone.
    bool hint = screenRowShows(kScreenRows, kPageHintColumn, kPageHint);
    if (hint) server.hintSeen = true;
    else if (server.hintSeen || screenRowShows(kScreenRows, kChatHelpColumn, kChatHelp)) server.pageOver = true;
    if (!server.pageOver) return kStatePaging;
  }
  return answering == 1 ? kStateBot : kStateSysop;
}

void updateStatus(const ConsoleStatus& now) {
  uint8_t state = currentState(now.answering);
  int left = now.minutesLeft;
  if (state == server.status.state && left == server.status.minutesLeft) return;
  server.status.state = state;
  server.status.minutesLeft = left;
  ++server.statusGen;
}

bool anyAttached() {
  for (const Client& c : server.clients)
    if (c.used && c.helloDone && c.mode == kModeAttach) return true;
  return false;
}

// The local screen becomes the frame the consoles get, when it changed.
void updateScreen() {
  const LocalScreen& now = localScreen;
  LocalScreen& f = screens.frame;
  server.framePending = false;
  server.nextFrameAt = nowNs() + kFrameNs;
  if (server.haveFrame && now.cursorRow == f.cursorRow && now.cursorColumn == f.cursorColumn &&
      now.bells == f.bells && std::memcmp(now.cells, f.cells, sizeof f.cells) == 0)
    return;
  std::memcpy(f.cells, now.cells, sizeof f.cells);
  f.cursorRow = now.cursorRow;
  f.cursorColumn = now.cursorColumn;
  f.bells = now.bells;
  server.haveFrame = true;
  ++server.screenGen;
}

// A frame now, or at the next frame's time when the last went out just before.
void frameIfDue() {
  if (!anyAttached()) return;
  if (nowNs() >= server.nextFrameAt) updateScreen();
  else server.framePending = true;
}

// Tells a refused console why (best effort: it may already be gone) and closes.
void refuse(int fd, uint8_t why) {
  uint8_t msg[kWireHeaderSize + 1] = {kMsgRefused, 1, 0, why};
  send(fd, msg, sizeof msg, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
}

// A free slot; the last one only for the door's user and root, so that others who connect
// and never go away cannot lock them out.
Client* freeSlot(bool privileged) {
  Client* slot = nullptr;
  int free = 0;
  for (Client& c : server.clients)
    if (!c.used) {
      if (!slot) slot = &c;
      ++free;
    }
  return free > 1 || privileged ? slot : nullptr;
}

void accept() {
  for (;;) {
    int fd = accept4(server.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN, or a peer gone before it was taken
    }
    uid_t uid = 0;
    gid_t gid = 0;
    if (!peerCredentials(fd, &uid, &gid) || !peerAllowed(server.policy, uid, gid)) {
      refuse(fd, kRefusedPermission);
      continue;
    }
    bool privileged = uid == 0 || uid == server.policy.owner;
    Client* slot = freeSlot(privileged);
    if (!slot) {
      refuse(fd, kRefusedBusy);
      continue;
    }
    slot->used = true;
    slot->fd = fd;
    slot->buf = &screens.buffers[slot - server.clients];
    slot->inHave = slot->outStart = slot->outEnd = 0;
    slot->helloDone = slot->closeWhenSent = slot->haveBase = false;
    slot->privileged = privileged;
    slot->helloBy = nowNs() + kHelloNs;
    // Everything is new to it.
    slot->statusSent = server.statusGen - 1;
    slot->screenSent = server.screenGen - 1;
  }
}

// Connections whose hello is overdue are closed; returns ms until the next is due, -1 none.
int expireHellos() {
  int64_t now = nowNs(), next = -1;
  for (Client& c : server.clients) {
    if (!c.used || c.helloDone) continue;
    if (c.helloBy <= now) {
      dropClient(c);
      continue;
    }
    if (next < 0 || c.helloBy - now < next) next = c.helloBy - now;
  }
  return next < 0 ? -1 : static_cast<int>((next + 999999) / 1000000);
}

// Hello first, then key messages only; anything else ends that console, never the chat.
void receive(Client& c) {
  // A console that floods is read in bounded rounds, so that the chat goes on meanwhile.
  for (int round = 0; round < 16; ++round) {
    uint8_t* in = c.buf->in;
    ssize_t n = recv(c.fd, in + c.inHave, sizeof c.buf->in - c.inHave, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      dropClient(c);
      return;
    }
    c.inHave += static_cast<size_t>(n);
    for (;;) {
      size_t used = 0;
      if (!c.helloDone) {
        if (c.inHave < kWireHelloSize + 1) break;
        uint8_t mode = in[kWireHelloSize];
        if (std::memcmp(in, kWireHello, kWireHelloSize) != 0 ||
            (mode != kModeList && mode != kModeWatch && mode != kModeAttach)) {
          dropClient(c);
          return;
        }
        c.helloDone = true;
        c.mode = mode;
        used = kWireHelloSize + 1;
        if (mode == kModeAttach) updateScreen();
      } else {
        if (c.inHave < kWireHeaderSize) break;
        size_t len = static_cast<size_t>(in[1] | (in[2] << 8));
        if (in[0] != kMsgKeys || c.mode != kModeAttach || len % 2 || len > 2 * kWireMaxKeys) {
          dropClient(c);
          return;
        }
        if (c.inHave < kWireHeaderSize + len) break;
        uint16_t keys[kWireMaxKeys];
        int count = 0;
        for (size_t i = 0; i < len; i += 2) {
          uint16_t k = static_cast<uint16_t>(in[kWireHeaderSize + i] | (in[kWireHeaderSize + i + 1] << 8));
          if (k != 0) keys[count++] = k;  // 0 is no key at all
        }
        for (int i = 0; i < count && server.keysCount < server.keysMax; ++i)
          server.keysOut[server.keysCount++] = keys[i];
        used = kWireHeaderSize + len;
      }
      std::memmove(in, in + used, c.inHave - used);
      c.inHave -= used;
    }
    feed(c);
    if (!c.used) return;
  }
}

// A warning on standard error, formatted into a fixed buffer (no stdio stream). It goes the
// way of every message of the door's: never onto a caller's line that standard error shares,
// and held while the sysop's terminal is raw.
__attribute__((format(printf, 1, 2))) void tellSysop(const char* format, ...) {
  char text[kValueWarningSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) stderrWrite(text, static_cast<size_t>(n < static_cast<int>(sizeof text) ? n : sizeof text - 1));
}

// Attached consoles learn why the door ends.
void stopAtExit() { consoleServerEnds(platformExitStatus()); }

}  // namespace

bool consoleServerStart(const ConsoleNodeInfo& info, const char* doorDir, const char* group) {
  if (server.running) return true;
  server.info = info;
  server.shown = info.status;
  if (!peerPolicyFor(geteuid(), group, &server.policy)) {
    // A group that does not exist locks nobody else in, and never the door's user or root out.
    tellSysop("zOLVARA: ConsoleGroup \"%.64s\" is no group of this system: only the door's user and root may "
              "attach to its console\n",
              group);
    peerPolicyFor(geteuid(), "", &server.policy);
  } else if (server.policy.membersLeftOut) {
    // Refused at the console like strangers: the sysop hears why here.
    tellSysop("zOLVARA: %d member%s of ConsoleGroup \"%.64s\" past its first %d (or with a name too long) may "
              "attach only with it as their primary group\n",
              server.policy.membersLeftOut, server.policy.membersLeftOut == 1 ? "" : "s", group, kPolicyMaxMembers);
  }
  if (!nodeDirOpen(doorDir, true, &server.policy, &server.dir)) return false;
  server.listenFd = nodeListen(&server.dir, info.node, server.policy, server.name);
  if (server.listenFd < 0) {
    nodeDirClose(&server.dir);
    return false;
  }
  server.since = static_cast<int64_t>(time(nullptr));
  server.status = NodeStatus{};
  server.status.node = info.node;
  server.status.pid = getpid();
  server.status.since = server.since;
  server.status.state = 0xFF;  // the first update always counts
  server.status.endStatus = -1;
  std::strncpy(server.status.caller, info.caller ? info.caller : "", kWireTextSize - 1);
  std::strncpy(server.status.city, info.city ? info.city : "", kWireTextSize - 1);
  std::strncpy(server.status.bbs, info.bbs ? info.bbs : "", kWireTextSize - 1);
  server.pageBegun = server.hintSeen = server.pageOver = false;
  server.haveFrame = server.framePending = false;
  server.running = true;
  if (!server.atexitInstalled) {
    std::atexit(stopAtExit);
    server.atexitInstalled = true;
  }
  updateStatus(server.shown);
  return true;
}

void consoleServerPageBegins(const ConsoleStatus& status) {
  if (!server.running) return;
  server.pageBegun = true;
  consoleServerRefresh(status);
}

void consoleServerEnds(int exitStatus) {
  if (!server.running) return;
  server.status.state = kStateEnded;
  server.status.endStatus = exitStatus;
  ++server.statusGen;
  for (Client& c : server.clients) {
    // What a console has pending goes first; the end then follows whole or not at all.
    if (c.used && c.outEnd > c.outStart) flush(c);
    feed(c);
  }
  consoleServerStop();
}

void consoleServerStop() {
  if (!server.running) return;
  server.running = false;
  for (Client& c : server.clients) dropClient(c);
  close(server.listenFd);
  server.listenFd = -1;
  unlinkat(server.dir.fd, server.name, 0);
  nodeDirClose(&server.dir);
}

void consoleServerRefresh(const ConsoleStatus& status) {
  if (!server.running) return;
  server.shown = status;
  updateStatus(status);
  frameIfDue();
  for (Client& c : server.clients) feed(c);
}

int consoleServerPollFds(pollfd* fds, int max) {
  if (!server.running || max <= 0) return 0;
  expireHellos();
  if (server.framePending && nowNs() >= server.nextFrameAt) consoleServerRefresh(server.shown);
  int n = 0;
  fds[n++] = {server.listenFd, POLLIN, 0};
  for (const Client& c : server.clients) {
    if (!c.used || n >= max) continue;
    short events = POLLIN;
    if (c.outEnd > c.outStart) events |= POLLOUT;
    fds[n++] = {c.fd, events, 0};
  }
  return n;
}

int consoleServerTimeoutMs() {
  if (!server.running) return -1;
  int ms = expireHellos();
  if (server.framePending) {
    int64_t left = server.nextFrameAt - nowNs();
    int frameMs = left > 0 ? static_cast<int>((left + 999999) / 1000000) : 0;
    if (ms < 0 || frameMs < ms) ms = frameMs;
  }
  return ms;
}

int consoleServerHandle(const pollfd* fds, int count, const ConsoleStatus& status, uint16_t* keys,
                        int maxKeys) {
  if (!server.running) return 0;
  server.keysOut = keys;
  server.keysMax = maxKeys;
  server.keysCount = 0;
  for (int i = 0; i < count; ++i) {
    if (!fds[i].revents) continue;
    if (fds[i].fd == server.listenFd) {
      accept();
      continue;
    }
    for (Client& c : server.clients) {
      if (!c.used || c.fd != fds[i].fd) continue;
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) receive(c);
      if (c.used && (fds[i].revents & POLLOUT)) {
        flush(c);
        feed(c);
      }
      break;
    }
  }
  // A console taken in just now gets its first screen without waiting for a change.
  consoleServerRefresh(status);
  server.keysOut = nullptr;
  server.keysMax = 0;
  return server.keysCount;
}
