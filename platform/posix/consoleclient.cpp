// `zOLVARA --console`: the sysop's side of the console socket. It lists the nodes, attaches to
// one (the door's screen drawn here by the local console's own renderer, keys decoded by its
// own decoder and sent as key words), or waits without polling for the first page.
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/clientterm.h"
#include "platform/posix/consolewire.h"
#include "platform/posix/cp437.h"
#include "platform/posix/keydecode.h"
#include "platform/posix/nodedir.h"
#include "platform/posix/screendraw.h"
#include "platform/posix/writeall.h"
#include "platform/remoteconsole.h"

namespace {

constexpr int kUsage = 64;
constexpr int kMaxNodes = 64;
constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-], as telnet has it
constexpr int kReplyMs = 2000;        // a door that does not answer a listing in time is left out

struct NodeEntry {
  char name[kNodeNameSize];
  int16_t node;
  NodeStatus status;
};

struct NodeList {
  NodeEntry entries[kMaxNodes];
  int count;
};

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
  do n = recv(fd, buf, room, 0);
  while (n < 0 && errno == EINTR);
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

bool askStatus(const NodeDir& dir, const char* name, NodeStatus* status) {
  int fd = nodeConnect(dir, name);
  if (fd < 0) return false;
  bool ok = false;
  static WireReader reader;
  reader.have = 0;
  if (sayHello(fd, kModeList)) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, kReplyMs) <= 0 || !readSome(fd, &reader) || broken(reader)) break;
      uint8_t type;
      const uint8_t* payload;
      size_t length;
      if (wireMessage(&reader, &type, &payload, &length)) {
        ok = type == kMsgStatus && wireReadStatus(payload, length, status);
        break;
      }
    }
  }
  close(fd);
  return ok;
}

int byNode(const void* a, const void* b) {
  const NodeEntry* x = static_cast<const NodeEntry*>(a);
  const NodeEntry* y = static_cast<const NodeEntry*>(b);
  if (x->node != y->node) return x->node - y->node;
  // node1.sock before node1-2.sock: the first door of a node comes first.
  size_t lx = std::strlen(x->name), ly = std::strlen(y->name);
  if (lx != ly) return lx < ly ? -1 : 1;
  return std::strcmp(x->name, y->name);
}

void collect(const NodeDir& dir, NodeList* list) {
  list->count = 0;
  DIR* d = opendir(dir.path);
  if (!d) return;
  while (dirent* e = readdir(d)) {
    int16_t node;
    size_t len = strnlen(e->d_name, kNodeNameSize);
    if (list->count >= kMaxNodes || len >= kNodeNameSize || !nodeSocketName(e->d_name, &node)) continue;
    NodeEntry& entry = list->entries[list->count];
    std::memcpy(entry.name, e->d_name, len + 1);
    entry.node = node;
    if (askStatus(dir, entry.name, &entry.status)) ++list->count;
  }
  closedir(d);
  std::qsort(list->entries, static_cast<size_t>(list->count), sizeof list->entries[0], byNode);
}

// A drop file's name in code page 437, shown in UTF-8; control bytes as '?'.
void printText(const char* text, int width) {
  int shown = 0;
  for (const char* p = text; *p && shown < width; ++p, ++shown) {
    uint8_t b = static_cast<uint8_t>(*p);
    if (b < 0x20 || b == 0x7F) std::fputc('?', stdout);
    else if (b < 0x80) std::fputc(b, stdout);
    else std::fputs(cp437Utf8(b), stdout);
  }
  for (; shown < width; ++shown) std::fputc(' ', stdout);
}

void printList(const NodeList& list) {
  std::printf("Node  Caller                               State            Left  Running since\n");
  for (int i = 0; i < list.count; ++i) {
    const NodeStatus& s = list.entries[i].status;
    char since[32] = "";
    time_t t = static_cast<time_t>(s.since);
    tm local{};
    if (localtime_r(&t, &local)) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M", &local);
    std::printf("%4d  ", s.node);
    printText(s.caller, 36);
    std::printf(" %-15s %5d  %s\n", nodeStateName(s.state), s.minutesLeft, since);
  }
}

// The attached console. The door's screen is kept here as cells and drawn with the renderer
// the local console uses, so that only what changed is sent to the terminal.
struct Attached {
  int fd;
  int16_t node;
  bool haveScreen;
  bool tooSmall;
  LocalScreen screen;
  TerminalView view;
  KeyDecoder decoder;
  WireReader reader;
  char draw[kDrawBufferSize];
};
Attached at;

void show() {
  int columns = 0, rows = 0;
  bool known = clientTermSize(&columns, &rows);
  bool small = known && (columns < kScreenColumns || rows < kScreenRows);
  if (clientTermRedrawDue() || small != at.tooSmall) viewInvalidate(&at.view, at.screen);
  if (small) {
    if (!at.tooSmall) {
      char text[256];
      int n = std::snprintf(text, sizeof text,
                            "\x1b[0m\x1b[2J\x1b[H\x1b[?7hThis terminal is %dx%d; the door's screen "
                            "needs 80x25.\r\nMake the window larger, or press Ctrl-] to detach.",
                            columns, rows);
      writeAll(1, text, static_cast<size_t>(n));
    }
    at.tooSmall = true;
    return;
  }
  if (at.tooSmall) writeAll(1, "\x1b[?7l", 5);
  at.tooSmall = false;
  if (!at.haveScreen) return;
  size_t n = drawScreen(&at.view, &at.screen, at.draw);
  if (n) writeAll(1, at.draw, n);
}

// Messages from the door; false when the door went away.
bool fromDoor() {
  if (!readSome(at.fd, &at.reader) || broken(at.reader)) return false;
  uint8_t type;
  const uint8_t* payload;
  size_t length;
  while (wireMessage(&at.reader, &type, &payload, &length)) {
    if (type == kMsgScreen && wireReadScreen(payload, length, &at.screen)) {
      if (!at.haveScreen) viewInvalidate(&at.view, at.screen);  // no bell for the past
      at.haveScreen = true;
    }
    wireConsume(&at.reader);
  }
  show();
  return true;
}

// Keys to the door; false when the sysop detaches (or the door is gone).
bool toDoor(const uint16_t* keys, int count, bool* detach) {
  uint16_t out[kWireMaxKeys];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if ((keys[i] & 0xFF) == kDetachKey) {
      *detach = true;
      break;
    }
    // Typing blind into the chat is worse than a lost key: a screen too small takes none.
    if (at.tooSmall) continue;
    out[n++] = keys[i];
    if (n == kWireMaxKeys) {
      uint8_t msg[kWireHeaderSize + 2 * kWireMaxKeys];
      if (!sendAll(at.fd, msg, wireKeys(out, n, msg))) return false;
      n = 0;
    }
  }
  if (n) {
    uint8_t msg[kWireHeaderSize + 2 * kWireMaxKeys];
    if (!sendAll(at.fd, msg, wireKeys(out, n, msg))) return false;
  }
  return !*detach;
}

int attach(const NodeDir& dir, const char* name, int16_t node) {
  at.fd = nodeConnect(dir, name);
  if (at.fd < 0 || !sayHello(at.fd, kModeAttach)) {
    std::fprintf(stderr, "zOLVARA: node %d cannot be reached: %s\n", node, std::strerror(errno));
    return 1;
  }
  at.node = node;
  at.haveScreen = at.tooSmall = false;
  at.reader.have = 0;
  screenReset();  // only for a blank start; the door's screen replaces it
  at.screen = localScreen;
  keyDecodeReset(&at.decoder);
  if (!clientTermTake()) {
    std::fprintf(stderr, "zOLVARA: --console needs a terminal\n");
    close(at.fd);
    return 1;
  }
  bool detach = false, doorGone = false;
  show();
  while (!detach && !doorGone) {
    pollfd fds[2] = {{0, POLLIN, 0}, {at.fd, POLLIN, 0}};
    int timeout = keyDecodePending(&at.decoder) ? kKeyEscTimeoutMs : -1;
    int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno != EINTR) break;
      show();  // a resize or a continue
      continue;
    }
    uint16_t keys[256 * kKeyDecodeMaxOut];
    int count = 0;
    if (r == 0) count = keyDecodeTimeout(&at.decoder, keys);
    if (fds[0].revents & POLLIN) {
      uint8_t bytes[256];
      ssize_t n = read(0, bytes, sizeof bytes);
      if (n <= 0) break;  // the sysop's terminal went away
      for (ssize_t i = 0; i < n; ++i) count += keyDecodeByte(&at.decoder, bytes[i], keys + count);
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      break;
    }
    if (count && !toDoor(keys, count, &detach) && !detach) doorGone = true;
    if (fds[1].revents && !fromDoor()) doorGone = true;
  }
  clientTermGiveBack();
  close(at.fd);
  if (doorGone) std::printf("Node %d: the door has ended.\n", node);
  else std::printf("Detached from node %d; the chat goes on.\n", node);
  return 0;
}

int attachTo(const NodeDir& dir, const NodeList& list, int wanted) {
  for (int i = 0; i < list.count; ++i)
    if (list.entries[i].node == wanted) return attach(dir, list.entries[i].name, list.entries[i].node);
  std::fprintf(stderr, "zOLVARA: node %d is not running\n", wanted);
  return 1;
}

// Waits for the first page. Every door's socket is watched in the watch mode, new ones as the
// folder reports them; nothing runs until a door or the folder has news.
struct Watcher {
  int fd;
  char name[kNodeNameSize];
  int16_t node;
  WireReader reader;
};
Watcher watchers[kMaxNodes];

void watch(const NodeDir& dir, const char* name) {
  int16_t node;
  if (!nodeSocketName(name, &node)) return;
  for (Watcher& w : watchers)
    if (w.fd >= 0 && std::strcmp(w.name, name) == 0) return;
  for (Watcher& w : watchers) {
    if (w.fd >= 0) continue;
    w.fd = nodeConnect(dir, name);
    if (w.fd < 0) return;
    if (!sayHello(w.fd, kModeWatch)) {
      close(w.fd);
      w.fd = -1;
      return;
    }
    std::snprintf(w.name, sizeof w.name, "%s", name);
    w.node = node;
    w.reader.have = 0;
    return;
  }
}

bool openFolder(const char* doorDir, NodeDir* dir) {
  if (nodeDirOpen(doorDir, false, nullptr, dir)) return true;
  // No door has run here yet: wait for the folder itself.
  int in = inotify_init1(IN_CLOEXEC);
  if (in < 0) return false;
  char parent[kNodeDirPathSize];
  std::snprintf(parent, sizeof parent, "%s", doorDir && *doorDir ? doorDir : ".");
  bool ok = inotify_add_watch(in, parent, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) >= 0;
  while (ok && !nodeDirOpen(doorDir, false, nullptr, dir)) {
    alignas(inotify_event) char events[4096];
    ssize_t n = read(in, events, sizeof events);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
  }
  close(in);
  return ok;
}

void closeWatchers() {
  for (Watcher& w : watchers)
    if (w.fd >= 0) {
      close(w.fd);
      w.fd = -1;
    }
}

// Waits for a page, attaches, and after the session waits again, until Ctrl-C. The door just
// left is not taken again for the page it is still in (a detach while it pages).
int waitForPage(const char* doorDir) {
  NodeDir dir;
  if (!openFolder(doorDir, &dir)) {
    std::fprintf(stderr, "zOLVARA: cannot watch %snodes: %s\n", doorDir, std::strerror(errno));
    return 1;
  }
  int in = inotify_init1(IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, dir.path, IN_CREATE | IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "zOLVARA: cannot watch %s: %s\n", dir.path, std::strerror(errno));
    return 1;
  }
  for (Watcher& w : watchers) w.fd = -1;
  int32_t leftPid = 0;
  for (;;) {
    std::printf("Waiting for a page (Ctrl-C ends the wait)...\n");
    std::fflush(stdout);
    if (DIR* d = opendir(dir.path)) {
      while (dirent* e = readdir(d)) watch(dir, e->d_name);
      closedir(d);
    }
    char name[kNodeNameSize] = "";
    int16_t node = 0;
    int32_t pid = 0;
    while (!name[0]) {
      pollfd fds[kMaxNodes + 1];
      int n = 0;
      fds[n++] = {in, POLLIN, 0};
      int index[kMaxNodes];
      for (int i = 0; i < kMaxNodes; ++i)
        if (watchers[i].fd >= 0) {
          index[n - 1] = i;
          fds[n++] = {watchers[i].fd, POLLIN, 0};
        }
      if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
        if (errno == EINTR) continue;
        return 1;
      }
      if (fds[0].revents & POLLIN) {
        alignas(inotify_event) char events[4096];
        ssize_t got = read(in, events, sizeof events);
        for (ssize_t off = 0; got > 0 && off < got;) {
          const inotify_event* e = reinterpret_cast<const inotify_event*>(events + off);
          if (e->len) watch(dir, e->name);
          // Events were lost: look at the whole folder again.
          if (e->mask & IN_Q_OVERFLOW)
            if (DIR* d = opendir(dir.path)) {
              while (dirent* de = readdir(d)) watch(dir, de->d_name);
              closedir(d);
            }
          off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
      for (int f = 1; f < n && !name[0]; ++f) {
        if (!fds[f].revents) continue;
        Watcher& w = watchers[index[f - 1]];
        if (!readSome(w.fd, &w.reader) || broken(w.reader)) {
          close(w.fd);
          w.fd = -1;
          continue;
        }
        uint8_t type;
        const uint8_t* payload;
        size_t length;
        bool paging = false;
        while (wireMessage(&w.reader, &type, &payload, &length)) {
          NodeStatus st;
          if (type == kMsgStatus && wireReadStatus(payload, length, &st)) {
            paging = st.state == kStatePaging && st.pid != leftPid;
            if (st.pid == leftPid && st.state != kStatePaging) leftPid = 0;
            pid = st.pid;
          }
          wireConsume(&w.reader);
        }
        if (!paging) continue;
        std::snprintf(name, sizeof name, "%s", w.name);
        node = w.node;
      }
    }
    closeWatchers();
    writeAll(1, "\a", 1);
    attach(dir, name, node);
    leftPid = pid;
  }
}

void usage() {
  std::fprintf(stderr,
               "usage: zOLVARA --console          list the running nodes (attach when one runs)\n"
               "       zOLVARA --console N        attach to node N\n"
               "       zOLVARA --console --wait   wait for a page, attach to that node, wait again\n"
               "Attached, Ctrl-] detaches and leaves the chat as it is.\n");
}

}  // namespace

int consoleClientMain(const char* doorDir, int argc, char** argv) {
  if (argc > 1) {
    usage();
    return kUsage;
  }
  if (argc == 1 && std::strcmp(argv[0], "--wait") == 0) return waitForPage(doorDir);
  int wanted = -1;
  if (argc == 1) {
    char* end = nullptr;
    long n = std::strtol(argv[0], &end, 10);
    if (!*argv[0] || *end || n < 0 || n > 32767) {
      usage();
      return kUsage;
    }
    wanted = static_cast<int>(n);
  }
  NodeDir dir;
  static NodeList list;
  list.count = 0;
  if (nodeDirOpen(doorDir, false, nullptr, &dir)) collect(dir, &list);
  if (list.count == 0) {
    std::printf("No node is running.\n");
    return 1;
  }
  if (wanted >= 0) return attachTo(dir, list, wanted);
  if (list.count == 1) return attach(dir, list.entries[0].name, list.entries[0].node);
  printList(list);
  return 0;
}
