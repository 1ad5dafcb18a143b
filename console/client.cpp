// The console's client side: the folder trusted only when the console's own user or root made
// it, each door's credentials checked before a key goes to it, and every wait time-limited.
#include "console/client.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/peercred.h"

namespace {

constexpr int kReplyMs = 2000;  // a door that does not answer a listing in time is left out
constexpr int kRetryMs = 5;     // a full backlog is tried again this often until the limit

int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool sendAll(int fd, const void* data, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (count) {
    ssize_t n = send(fd, p, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool sayHello(int fd, uint8_t mode) {
  uint8_t hello[kWireHelloSize + 1];
  std::memcpy(hello, kWireHello, kWireHelloSize);
  hello[kWireHelloSize] = mode;
  return sendAll(fd, hello, sizeof hello);
}

// Reads into the reader; false at the end of the stream or on an error.
bool readSome(int fd, WireReader* r) {
  uint8_t buf[4096];
  size_t room = sizeof r->buffer - r->have;
  if (room > sizeof buf) room = sizeof buf;
  ssize_t n;
  do n = recv(fd, buf, room, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  wireTake(r, buf, static_cast<size_t>(n));
  return true;
}

// A header that announces more than any message holds: not a door talking.
bool broken(const WireReader& r) {
  if (r.have < kWireHeaderSize) return false;
  size_t len = static_cast<size_t>(r.buffer[1] | (r.buffer[2] << 8));
  return kWireHeaderSize + len > sizeof r.buffer;
}

// connect() on a door whose backlog is full fails at once without blocking; it is tried again
// until the limit, so that a stuck door never hangs the console.
int connectWithin(const NodeDir& dir, const char* name, int timeoutMs, LinkResult* result) {
  int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    int fd = nodeConnect(dir, name);
    if (fd >= 0) return fd;
    if (errno == ENOENT || errno == ECONNREFUSED) {
      *result = LinkResult::notRunning;
      return -1;
    }
    if (errno != EAGAIN) {
      *result = LinkResult::failed;
      return -1;
    }
    if (nowMs() >= deadline) {
      *result = LinkResult::timedOut;
      return -1;
    }
    poll(nullptr, 0, kRetryMs);
  }
}

int byNode(const void* a, const void* b) {
  const ConsoleNode* x = static_cast<const ConsoleNode*>(a);
  const ConsoleNode* y = static_cast<const ConsoleNode*>(b);
  if (x->node != y->node) return x->node - y->node;
  // node1.sock before node1-2.sock: the first door of a node comes first.
  size_t lx = std::strlen(x->name), ly = std::strlen(y->name);
  if (lx != ly) return lx < ly ? -1 : 1;
  return std::strcmp(x->name, y->name);
}

// Waits for the door's first message: its status, or a refusal.
LinkResult firstWord(ConsoleLink* link, int timeoutMs) {
  int64_t deadline = nowMs() + timeoutMs;
  for (;;) {
    int left = static_cast<int>(deadline - nowMs());
    pollfd p{link->fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, left) <= 0) return LinkResult::timedOut;
    int got = consoleLinkRead(link);
    if (got & kViewRefused) return link->view.refused == kRefusedBusy ? LinkResult::busy : LinkResult::denied;
    if (got & kViewStatus) return LinkResult::ok;
    if (got & kViewGone) return LinkResult::notRunning;
  }
}

}  // namespace

FolderResult consoleFolderOpen(const char* doorDir, NodeDir* dir, char* why, size_t whySize) {
  char scratch[8];
  if (!why) {
    why = scratch;
    whySize = sizeof scratch;
  }
  why[0] = 0;
  if (!nodeDirOpen(doorDir, false, nullptr, dir)) {
    if (errno == ENOENT) return FolderResult::missing;
    int saved = errno;
    std::snprintf(why, whySize, "%s: %s", dir->path, std::strerror(saved));
    errno = saved;
    return FolderResult::failed;
  }
  struct stat st{}, parent{};
  uid_t self = geteuid();
  auto ours = [self](const struct stat& s) {
    return (s.st_uid == self || s.st_uid == 0) && !(s.st_mode & (S_IWGRP | S_IWOTH));
  };
  int up = openat(dir->fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool parentOurs = up >= 0 && fstat(up, &parent) == 0 && ours(parent);
  if (up >= 0) close(up);
  // Another user's folder is trusted only inside a door directory nobody else may write: then
  // the sysop or root put it there for the door's user, and nobody could have planted it.
  bool trusted = fstat(dir->fd, &st) == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
                 (st.st_uid == self || st.st_uid == 0 || parentOurs);
  if (!trusted) {
    std::snprintf(why, whySize,
                  "%s is not trusted: it must belong to you or to root and be writable by nobody else "
                  "(it belongs to user %u, mode %03o)",
                  dir->path, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 0777));
    nodeDirClose(dir);
    return FolderResult::unsafe;
  }
  return FolderResult::ok;
}

ListReport consoleListNodes(const NodeDir& dir, ConsoleNode* out, int max) {
  ListReport report{};
  int dfd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = dfd >= 0 ? fdopendir(dfd) : nullptr;
  if (!d) {
    if (dfd >= 0) close(dfd);
    return report;
  }
  while (dirent* e = readdir(d)) {
    int node;
    size_t len = strnlen(e->d_name, kNodeNameSize);
    if (len >= kNodeNameSize || !nodeSocketName(e->d_name, &node)) continue;
    ++report.found;
    static ConsoleLink link;
    LinkResult r = consoleLinkOpen(dir, e->d_name, node, kModeList, kReplyMs, &link);
    NodeStatus status = link.view.status;
    consoleLinkClose(&link);
    if (r == LinkResult::denied) ++report.denied;
    if (r == LinkResult::untrusted) ++report.untrusted;
    if (r == LinkResult::timedOut || r == LinkResult::busy) ++report.silent;
    if (r != LinkResult::ok) continue;
    if (report.listed >= max) {
      report.cut = true;
      continue;
    }
    ConsoleNode& entry = out[report.listed++];
    std::memcpy(entry.name, e->d_name, len + 1);
    entry.node = node;
    entry.status = status;
  }
  closedir(d);
  std::qsort(out, static_cast<size_t>(report.listed), sizeof out[0], byNode);
  return report;
}

LinkResult consoleLinkOpen(const NodeDir& dir, const char* name, int node, uint8_t mode, int timeoutMs,
                           ConsoleLink* link) {
  link->fd = -1;
  link->node = node;
  link->reader.have = 0;
  link->view.haveScreen = link->view.haveStatus = false;
  link->view.refused = 0;
  LinkResult result = LinkResult::failed;
  int fd = connectWithin(dir, name, timeoutMs, &result);
  if (fd < 0) return result;
  // The process that listens must be the folder's owner or root: a socket someone else bound
  // there never gets the sysop's keys.
  uid_t uid = 0;
  gid_t gid = 0;
  struct stat st{};
  if (!peerCredentials(fd, &uid, &gid) || fstat(dir.fd, &st) != 0 || (uid != st.st_uid && uid != 0)) {
    close(fd);
    return LinkResult::untrusted;
  }
  link->fd = fd;
  // A door that refused has said so and closed: its word is read even when the hello fails.
  bool said = sayHello(fd, mode);
  int saved = errno;
  LinkResult r = firstWord(link, timeoutMs);
  if (r == LinkResult::notRunning && !said) {
    errno = saved;
    r = LinkResult::failed;
  }
  if (r != LinkResult::ok) consoleLinkClose(link);
  return r;
}

LinkResult consoleLinkNode(const NodeDir& dir, int node, uint8_t mode, int timeoutMs, ConsoleLink* link) {
  char name[kNodeNameSize];
  link->fd = -1;
  LinkResult last = LinkResult::notRunning;
  for (int slot = 1; slot <= kNodeSlots; ++slot) {
    if (slot == 1) std::snprintf(name, sizeof name, "node%d.sock", node);
    else std::snprintf(name, sizeof name, "node%d-%d.sock", node, slot);
    last = consoleLinkOpen(dir, name, node, mode, timeoutMs, link);
    if (last != LinkResult::notRunning) return last;
  }
  return last;
}

int consoleLinkRead(ConsoleLink* link) {
  if (link->fd < 0) return kViewGone;
  if (!readSome(link->fd, &link->reader) || broken(link->reader)) return kViewGone;
  int got = 0;
  uint8_t type;
  const uint8_t* payload;
  size_t length;
  while (wireMessage(&link->reader, &type, &payload, &length)) {
    if (type == kMsgScreen && wireReadScreen(payload, length, &link->view.screen)) {
      link->view.haveScreen = true;
      got |= kViewScreen;
    } else if (type == kMsgCells && link->view.haveScreen && wireReadCells(payload, length, &link->view.screen)) {
      got |= kViewScreen;
    } else if (type == kMsgStatus && wireReadStatus(payload, length, &link->view.status)) {
      link->view.haveStatus = true;
      got |= kViewStatus;
    } else if (type == kMsgRefused && length == 1) {
      link->view.refused = payload[0];
      got |= kViewRefused;
    }
    wireConsume(&link->reader);
  }
  return got;
}

bool consoleLinkSendKeys(ConsoleLink* link, const uint16_t* keys, int count) {
  while (count > 0) {
    int n = count < kWireMaxKeys ? count : kWireMaxKeys;
    uint8_t msg[kWireHeaderSize + 2 * kWireMaxKeys];
    if (link->fd < 0 || !sendAll(link->fd, msg, wireKeys(keys, n, msg))) return false;
    keys += n;
    count -= n;
  }
  return true;
}

void consoleLinkClose(ConsoleLink* link) {
  if (link->fd >= 0) close(link->fd);
  link->fd = -1;
}

const char* linkResultText(LinkResult result) {
  switch (result) {
    case LinkResult::ok: return "attached";
    case LinkResult::notRunning: return "not running";
    case LinkResult::denied:
      return "permission denied: only the door's user, root and the members of its ConsoleGroup may attach";
    case LinkResult::busy: return "every console slot of the door is taken";
    case LinkResult::untrusted: return "not trusted: the socket's process is not the folder's owner or root";
    case LinkResult::timedOut: return "the door did not answer in time";
    case LinkResult::failed: return std::strerror(errno);
  }
  return "";
}
