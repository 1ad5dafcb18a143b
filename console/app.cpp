// `zOLVARA --console`: the sysop's console at a terminal. It lists the nodes, attaches to one
// (the door's screen drawn here by the local console's own renderer, keys decoded by its own
// decoder and sent as key words), or waits without polling for the first page.
#include "console/app.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/client.h"
#include "console/clientterm.h"
#include "platform/posix/terminal/cp437.h"
#include "platform/posix/terminal/keydecode.h"
#include "platform/posix/terminal/screendraw.h"
#include "platform/posix/writeall.h"
#include "platform/process.h"

namespace {

constexpr int kUsage = 64;
// The nodes a listing shows and --wait watches; more are named, never dropped in silence.
constexpr int kMaxNodes = 256;
constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-], as telnet has it

constexpr int kConnectMs = 2000;      // a door that does not take the connection in time

struct NodeList {
  ConsoleNode entries[kMaxNodes];
  ListReport report;
};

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

// One line of 80 columns at most a node.
void printList(const NodeList& list) {
  std::printf("Node  Caller                         State            Left  Running since\n");
  for (int i = 0; i < list.report.listed; ++i) {
    const NodeStatus& s = list.entries[i].status;
    char since[32] = "";
    time_t t = static_cast<time_t>(s.since);
    tm local{};
    if (localtime_r(&t, &local)) std::strftime(since, sizeof since, "%Y-%m-%d %H:%M", &local);
    std::printf("%4d  ", s.node);
    printText(s.caller, 30);
    std::printf(" %-15s %5d  %s\n", nodeStateName(s.state), s.minutesLeft, since);
  }
  if (list.report.cut)
    std::printf("(more nodes are running than the %d shown here)\n", kMaxNodes);
}

// The attached console. The door's screen arrives in the link's view and is drawn with the
// renderer the local console uses, so that only what changed is sent to the terminal.
struct Attached {
  ConsoleLink link;
  bool tooSmall;
  TerminalView view;
  KeyDecoder decoder;
  char draw[kDrawBufferSize];
};
Attached at;

void show() {
  LocalScreen& screen = at.link.view.screen;
  int columns = 0, rows = 0;
  bool known = clientTermSize(&columns, &rows);
  bool small = known && (columns < kScreenColumns || rows < kScreenRows);
  if (clientTermRedrawDue() || small != at.tooSmall) viewInvalidate(&at.view, screen);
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
  if (!at.link.view.haveScreen) return;
  size_t n = drawScreen(&at.view, &screen, at.draw);
  if (n) writeAll(1, at.draw, n);
}

// Messages from the door; false when the door went away.
bool fromDoor() {
  bool hadScreen = at.link.view.haveScreen;
  int got = consoleLinkRead(&at.link);
  if (got & kViewGone) return false;
  if (!hadScreen && at.link.view.haveScreen) viewInvalidate(&at.view, at.link.view.screen);  // no bell for the past
  show();
  return true;
}

// Keys to the door; false when the sysop detaches (or the door is gone).
bool toDoor(const uint16_t* keys, int count, bool* detach) {
  uint16_t out[256 * kKeyDecodeMaxOut];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if ((keys[i] & 0xFF) == kDetachKey) {
      *detach = true;
      break;
    }
    // Typing blind into the chat is worse than a lost key: a screen too small takes none.
    if (!at.tooSmall) out[n++] = keys[i];
  }
  if (n && !consoleLinkSendKeys(&at.link, out, n)) return false;
  return !*detach;
}

// The terminal attached until the sysop detaches or the door ends.
bool attachLoop() {
  bool detach = false, doorGone = false;
  show();
  while (!detach && !doorGone) {
    pollfd fds[2] = {{0, POLLIN, 0}, {at.link.fd, POLLIN, 0}};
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
  return doorGone;
}

int attach(const NodeDir& dir, const char* name, int node) {
  LinkResult r = name ? consoleLinkOpen(dir, name, node, kModeAttach, kConnectMs, &at.link)
                      : consoleLinkNode(dir, node, kModeAttach, kConnectMs, &at.link);
  if (r != LinkResult::ok) {
    std::fprintf(stderr, "zOLVARA: node %d cannot be reached: %s\n", node, linkResultText(r));
    return 1;
  }
  at.tooSmall = false;
  screenReset();  // only for a blank start; the door's screen replaces it
  at.link.view.screen = localScreen;
  keyDecodeReset(&at.decoder);
  if (!clientTermTake()) {
    std::fprintf(stderr, "zOLVARA: --console needs a terminal\n");
    consoleLinkClose(&at.link);
    return 1;
  }
  bool doorGone = attachLoop();
  clientTermGiveBack();
  consoleLinkClose(&at.link);
  const NodeStatus& last = at.link.view.status;
  char reason[64];
  if (doorGone)
    std::printf("Node %d: the door has ended: %s.\n", node,
                endReason(last.state == kStateEnded ? last.endStatus : -1, reason, sizeof reason));
  else std::printf("Detached from node %d; the chat goes on.\n", node);
  return 0;
}

int attachTo(const NodeDir& dir, const NodeList& list, int wanted) {
  for (int i = 0; i < list.report.listed; ++i)
    if (list.entries[i].node == wanted) return attach(dir, list.entries[i].name, list.entries[i].node);
  std::fprintf(stderr, "zOLVARA: node %d is not running\n", wanted);
  return 1;
}

// Waits for the first page. Every door's socket is watched in the watch mode, new ones as the
// folder reports them; nothing runs until a door or the folder has news.
struct Watcher {
  char name[kNodeNameSize];
  ConsoleLink link;
};
struct Watch {
  Watcher watchers[kMaxNodes];
  bool full;  // a door was left unwatched: said once
  // The doors detached from while they paged: not taken again for that page.
  int left[kMaxNodes];
  int leftCount;
};
Watch watching;

void watch(const NodeDir& dir, const char* name) {
  int node;
  if (!nodeSocketName(name, &node)) return;
  Watcher* free = nullptr;
  for (Watcher& w : watching.watchers) {
    if (w.link.fd >= 0 && std::strcmp(w.name, name) == 0) return;
    if (w.link.fd < 0 && !free) free = &w;
  }
  if (!free) {
    if (!watching.full)
      std::fprintf(stderr, "zOLVARA: more than %d doors run; %s and those after it are not watched\n",
                   kMaxNodes, name);
    watching.full = true;
    return;
  }
  if (consoleLinkOpen(dir, name, node, kModeWatch, kConnectMs, &free->link) != LinkResult::ok) return;
  std::snprintf(free->name, sizeof free->name, "%s", name);
}

void watchAll(const NodeDir& dir) {
  int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return;
  }
  while (dirent* e = readdir(d)) watch(dir, e->d_name);
  closedir(d);
}

bool leftWhilePaging(int pid) {
  for (int i = 0; i < watching.leftCount; ++i)
    if (watching.left[i] == pid) return true;
  return false;
}

void forgetLeft(int pid) {
  for (int i = 0; i < watching.leftCount; ++i)
    if (watching.left[i] == pid) watching.left[i--] = watching.left[--watching.leftCount];
}

void rememberLeft(int pid) {
  if (leftWhilePaging(pid)) return;
  if (watching.leftCount == kMaxNodes) forgetLeft(watching.left[0]);
  watching.left[watching.leftCount++] = pid;
}

// The folder, once it is there and trusted; false (said why) when it cannot be.
bool openFolder(const char* doorDir, NodeDir* dir) {
  char why[kNodeDirPathSize + 160];
  FolderResult r = consoleFolderOpen(doorDir, dir, why, sizeof why);
  int in = -1;
  if (r == FolderResult::missing) {
    // No door has run here yet: wait for the folder itself.
    in = inotify_init1(IN_CLOEXEC);
    char parent[kNodeDirPathSize];
    std::snprintf(parent, sizeof parent, "%s", doorDir && *doorDir ? doorDir : ".");
    if (in < 0 || inotify_add_watch(in, parent, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
      std::fprintf(stderr, "zOLVARA: cannot watch %s: %s\n", parent, std::strerror(errno));
      if (in >= 0) close(in);
      return false;
    }
    while ((r = consoleFolderOpen(doorDir, dir, why, sizeof why)) == FolderResult::missing) {
      alignas(inotify_event) char events[4096];
      ssize_t n = read(in, events, sizeof events);
      if (n <= 0 && errno != EINTR) break;
    }
    close(in);
  }
  if (r == FolderResult::ok) return true;
  std::fprintf(stderr, "zOLVARA: %s\n", why[0] ? why : std::strerror(errno));
  return false;
}

void closeWatchers() {
  for (Watcher& w : watching.watchers) consoleLinkClose(&w.link);
}

// New sockets the folder reports are watched; a lost event means a look at the whole folder.
void folderNews(const NodeDir& dir, int in) {
  alignas(inotify_event) char events[4096];
  ssize_t got = read(in, events, sizeof events);
  for (ssize_t off = 0; got > 0 && off < got;) {
    const inotify_event* e = reinterpret_cast<const inotify_event*>(events + off);
    if (e->len) watch(dir, e->name);
    if (e->mask & IN_Q_OVERFLOW) watchAll(dir);
    off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
  }
}

// A watcher's news taken in; a door gone is let go.
void takeNews(const NodeDir& dir, Watcher& w) {
  if (consoleLinkRead(&w.link) & kViewGone) {
    int pid = w.link.view.haveStatus ? w.link.view.status.pid : 0;
    // The name is copied: watch() may take this very slot and write its name.
    char name[kNodeNameSize];
    std::snprintf(name, sizeof name, "%s", w.name);
    consoleLinkClose(&w.link);
    forgetLeft(pid);
    // A door replaced under the same name while this one was still ending: watch the new one.
    watch(dir, name);
    return;
  }
  const NodeStatus& st = w.link.view.status;
  if (w.link.view.haveStatus && st.state != kStatePaging) forgetLeft(st.pid);
}

// The first watched door that pages and is not one just left; -1 for none. A door watched
// just now may page already: its first status counts too.
int pagingWatcher(const NodeDir& dir, const pollfd* fds, const int* index, int n) {
  for (int f = 1; f < n; ++f)
    if (fds[f].revents) takeNews(dir, watching.watchers[index[f - 1]]);
  for (int i = 0; i < kMaxNodes; ++i) {
    const ConsoleLink& link = watching.watchers[i].link;
    if (link.fd >= 0 && link.view.haveStatus && link.view.status.state == kStatePaging &&
        !leftWhilePaging(link.view.status.pid))
      return i;
  }
  return -1;
}

// Waits until one of the watched doors pages; -1 on an error.
int untilAPage(const NodeDir& dir, int in) {
  static pollfd fds[kMaxNodes + 1];
  static int index[kMaxNodes];
  int found = pagingWatcher(dir, fds, index, 0);
  if (found >= 0) return found;
  for (;;) {
    int n = 0;
    fds[n++] = {in, POLLIN, 0};
    for (int i = 0; i < kMaxNodes; ++i)
      if (watching.watchers[i].link.fd >= 0) {
        index[n - 1] = i;
        fds[n++] = {watching.watchers[i].link.fd, POLLIN, 0};
      }
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[0].revents & POLLIN) folderNews(dir, in);
    found = pagingWatcher(dir, fds, index, n);
    if (found >= 0) return found;
  }
}

// Waits for a page, attaches, and after the session waits again, until Ctrl-C. A door left
// while it pages is not taken again for the page it is still in.
int waitForPage(const char* doorDir) {
  std::printf("Waiting for a page (Ctrl-C ends the wait)...\n");
  std::fflush(stdout);
  for (Watcher& w : watching.watchers) w.link.fd = -1;
  NodeDir dir;
  if (!openFolder(doorDir, &dir)) return 1;
  int in = inotify_init1(IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, dir.path, IN_CREATE | IN_MOVED_TO) < 0) {
    std::fprintf(stderr, "zOLVARA: cannot watch %s: %s\n", dir.path, std::strerror(errno));
    return 1;
  }
  for (bool first = true;; first = false) {
    if (!first) {
      std::printf("Waiting for a page (Ctrl-C ends the wait)...\n");
      std::fflush(stdout);
    }
    watching.full = false;
    watchAll(dir);
    int found = untilAPage(dir, in);
    if (found < 0) return 1;
    Watcher& w = watching.watchers[found];
    char name[kNodeNameSize];
    std::snprintf(name, sizeof name, "%s", w.name);
    int node = w.link.node;
    int pid = w.link.view.status.pid;
    closeWatchers();
    writeAll(1, "\a", 1);
    attach(dir, name, node);
    // Still paging: the sysop left it for now (a door that ended drops out by itself).
    rememberLeft(pid);
  }
}

void usage() {
  std::fprintf(stderr,
               "usage: zOLVARA --console          list the running nodes (attach when one runs)\n"
               "       zOLVARA --console --list   list the running nodes, also when one runs\n"
               "       zOLVARA --console N        attach to node N\n"
               "       zOLVARA --console --wait   wait for a page, attach to that node, wait again\n"
               "Attached, Ctrl-] detaches and leaves the chat as it is.\n");
}

// The door's directory with its '/', as the settings keep it: the program's own.
void doorDirOf(const char* self, char* path, int size) {
  programPath(self, path, size);
  char* slash = std::strrchr(path, '/');
  if (slash) slash[1] = 0;
  else path[0] = 0;
}

struct Request {
  bool wait, list;
  int node;  // -1: none named
};

bool parse(int argc, char** argv, Request* req) {
  *req = Request{false, false, -1};
  if (argc > 1) return false;
  if (argc == 0) return true;
  req->wait = std::strcmp(argv[0], "--wait") == 0;
  req->list = std::strcmp(argv[0], "--list") == 0;
  if (req->wait || req->list) return true;
  char* end = nullptr;
  long n = std::strtol(argv[0], &end, 10);
  if (!*argv[0] || *end || n < 0 || n > 32767) return false;
  req->node = static_cast<int>(n);
  return true;
}

// The running nodes, or 1 with what the sysop must know when none can be listed.
int listNodes(const char* doorDir, NodeDir* dir, NodeList* list) {
  char why[kNodeDirPathSize + 160];
  FolderResult r = consoleFolderOpen(doorDir, dir, why, sizeof why);
  if (r == FolderResult::ok) {
    list->report = consoleListNodes(*dir, list->entries, kMaxNodes);
  } else if (r != FolderResult::missing) {
    if (r == FolderResult::failed && errno == EACCES)
      std::fprintf(stderr, "zOLVARA: %s: permission denied: only the door's user, root and the members of its "
                           "ConsoleGroup may attach\n", dir->path);
    else std::fprintf(stderr, "zOLVARA: %s\n", why);
    return 1;
  }
  const ListReport& report = list->report;
  if (report.untrusted)
    std::fprintf(stderr, "zOLVARA: %d socket%s in %s %s not served by the folder's owner or root: left alone\n",
                 report.untrusted, report.untrusted == 1 ? "" : "s", dir->path, report.untrusted == 1 ? "is" : "are");
  if (report.silent)
    std::fprintf(stderr, "zOLVARA: %d door%s did not answer in time\n", report.silent, report.silent == 1 ? "" : "s");
  if (list->report.listed > 0) return 0;
  if (list->report.denied > 0) {
    std::fprintf(stderr, "zOLVARA: permission denied: %d running door%s let only %s user, root and the members "
                         "of ConsoleGroup attach\n", list->report.denied, list->report.denied == 1 ? "" : "s",
                 list->report.denied == 1 ? "its" : "their");
    return 1;
  }
  std::printf("No node is running.\n");
  return 1;
}

}  // namespace

int consoleMain(const char* self, int argc, char** argv) {
  char doorDir[1024];
  doorDirOf(self, doorDir, static_cast<int>(sizeof doorDir));
  Request req;
  if (!parse(argc, argv, &req)) {
    usage();
    return kUsage;
  }
  if (req.wait) return waitForPage(doorDir);
  NodeDir dir;
  static NodeList list;
  list.report = ListReport{};
  if (int status = listNodes(doorDir, &dir, &list)) return status;
  if (req.node >= 0) return attachTo(dir, list, req.node);
  if (list.report.listed == 1 && !req.list) return attach(dir, list.entries[0].name, list.entries[0].node);
  printList(list);
  return 0;
}
