/*
 * Keeps links open to the doors found in the folder and calls changed_ when the list or a door's
 * status changes. start arms the inotify read and runs the first scan; later folder events lead
 * back to scan, which links new sockets. Each link then waits in waitDoor until its door goes and
 * drop removes it. Both paths meet in watches_, which json turns into the page's list.
 */
#include "web/nodewatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "web/viewjson.h"

namespace net = boost::asio;

namespace {
// A door takes a console at once; one that does not is left out until the folder changes.
constexpr int kLinkMs = 500;
}  // namespace

// Shared between watches_ and the pending wait handler, so a handler that runs after removal can
// still read closed. descriptor only borrows link.fd.
struct NodeWatch::Watch {
  explicit Watch(net::io_context& io) : descriptor(io) {}
  ConsoleNode entry{};
  ConsoleLink link{};
  net::posix::stream_descriptor descriptor;
  bool closed = false;
};

NodeWatch::NodeWatch(net::io_context& io, const NodeDir& dir, std::function<void()> changed)
    : io_(io), dir_(dir), changed_(std::move(changed)), folder_(io) {}

NodeWatch::~NodeWatch() { stop(); }

bool NodeWatch::start() {
  int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in < 0) return false;
  // Through the folder's descriptor: the path the folder was opened by is not trusted again.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir_.fd);
  if (inotify_add_watch(in, path, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    close(in);
    return false;
  }
  folder_.assign(in);
  // The watch stands before the first scan, so a socket made in between is still reported; with
  // the scan first it would be missed.
  readFolder();
  scan();
  return true;
}

void NodeWatch::stop() {
  for (auto& w : watches_) {
    w->closed = true;
    boost::system::error_code ignored;
    w->descriptor.cancel(ignored);
    // release gives the fd back without closing it, because it belongs to the link, which is
    // closed next.
    w->descriptor.release();
    consoleLinkClose(&w->link);
  }
  watches_.clear();
  if (folder_.is_open()) {
    boost::system::error_code ignored;
    folder_.close(ignored);
  }
}

void NodeWatch::readFolder() {
  folder_.async_read_some(net::buffer(events_, sizeof events_), [this](const boost::system::error_code& ec, size_t) {
    if (ec == net::error::operation_aborted || !folder_.is_open()) return;
    // Which names came does not matter: the folder is looked at whole (also after an overflow).
    scan();
    if (!ec) readFolder();
  });
}

void NodeWatch::scan() {
  // A fresh open of the same folder has its own read position; a dup of dir_.fd would share one,
  // and the next scan would start at the end. closedir also closes this fd.
  int fd = openat(dir_.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!d) {
    if (fd >= 0) close(fd);
    return;
  }
  bool added = false;
  while (dirent* e = readdir(d)) {
    int node;
    size_t len = strnlen(e->d_name, kNodeNameSize);
    if (len >= kNodeNameSize || !nodeSocketName(e->d_name, &node)) continue;
    bool known = std::any_of(watches_.begin(), watches_.end(),
                             [&](const auto& w) { return std::strcmp(w->entry.name, e->d_name) == 0; });
    if (known) continue;
    auto w = std::make_shared<Watch>(io_);
    if (consoleLinkOpen(dir_, e->d_name, node, kModeWatch, kLinkMs, &w->link) != LinkResult::ok) continue;
    std::memcpy(w->entry.name, e->d_name, len + 1);
    w->entry.node = node;
    w->entry.status = w->link.view.status;  // the door's first word came with the link
    w->descriptor.assign(w->link.fd);
    watches_.push_back(w);
    waitDoor(w);
    added = true;
  }
  closedir(d);
  if (added) changed_();
}

void NodeWatch::waitDoor(const std::shared_ptr<Watch>& w) {
  w->descriptor.async_wait(net::posix::stream_descriptor::wait_read, [this, w](const boost::system::error_code& ec) {
    if (w->closed || ec == net::error::operation_aborted) return;
    // A failed wait is treated like a door that has gone.
    int got = ec ? kViewGone : consoleLinkRead(&w->link);
    if (got & kViewGone) {
      drop(w);
      changed_();
      return;
    }
    if ((got & kViewStatus) && w->link.view.haveStatus) {
      w->entry.status = w->link.view.status;
      changed_();
    }
    waitDoor(w);
  });
}

// w must be a copy held by the caller, not the element in watches_, since std::remove shifts
// elements while comparing against it.
void NodeWatch::drop(const std::shared_ptr<Watch>& w) {
  w->closed = true;
  w->descriptor.release();
  consoleLinkClose(&w->link);
  watches_.erase(std::remove(watches_.begin(), watches_.end(), w), watches_.end());
}

int NodeWatch::count() const { return static_cast<int>(watches_.size()); }

std::string NodeWatch::json() const {
  std::vector<ConsoleNode> list;
  for (const auto& w : watches_)
    if (w->link.view.haveStatus) list.push_back(w->entry);
  std::sort(list.begin(), list.end(), [](const ConsoleNode& a, const ConsoleNode& b) {
    if (a.node != b.node) return a.node < b.node;
    // Within one node the shorter name comes first, so an ending 9 sorts before 10, where strcmp
    // alone would turn them round.
    size_t la = std::strlen(a.name), lb = std::strlen(b.name);
    if (la != lb) return la < lb;
    return std::strcmp(a.name, b.name) < 0;
  });
  return nodesJson(list.data(), static_cast<int>(list.size()));
}
