// The node sockets' folder. A socket is bound under a private name first and then hard-linked
// to its public one, so that a watching console never finds a socket that does not listen yet
// and two doors never take one name; a lock on the folder keeps the stale-socket check and the
// link of two starting doors apart.
#include "console/nodedir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr mode_t kPrivateDir = 0700, kGroupDir = 0750;
constexpr mode_t kPrivateSocket = 0600, kGroupSocket = 0660;

// 0 a door listens there, 1 nothing listens (a stale file), -1 no such file.
int probe(const NodeDir& dir, const char* name) {
  int fd = nodeConnect(dir, name);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  // A full backlog is a live door too busy to take us now.
  if (errno == EAGAIN) return 0;
  return errno == ENOENT ? -1 : 1;
}

bool publish(NodeDir* dir, const char* temp, int node, char* name) {
  for (int slot = 1; slot <= kNodeSlots; ++slot) {
    if (slot == 1) std::snprintf(name, kNodeNameSize, "node%d.sock", node);
    else std::snprintf(name, kNodeNameSize, "node%d-%d.sock", node, slot);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (linkat(dir->fd, temp, dir->fd, name, 0) == 0) return true;
      if (errno != EEXIST) return false;
      // Taken: by a live door (next slot) or by a socket a killed door left (replace it).
      if (probe(*dir, name) != 1) break;
      unlinkat(dir->fd, name, 0);
    }
  }
  return false;
}

}  // namespace

bool nodeDirOpen(const char* doorDir, bool serve, const PeerPolicy* policy, NodeDir* dir) {
  dir->fd = -1;
  int n = std::snprintf(dir->path, sizeof dir->path, "%snodes", doorDir ? doorDir : "");
  if (n <= 0 || n >= static_cast<int>(sizeof dir->path)) return false;
  if (serve && mkdir(dir->path, kPrivateDir) != 0 && errno != EEXIST) return false;
  int fd = open(dir->path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  if (serve) {
    // Someone else's folder is never served in: they could read or replace our sockets.
    if (st.st_uid != geteuid()) {
      close(fd);
      return false;
    }
    bool group = policy && policy->groupAllowed;
    if (group && st.st_gid != policy->group) fchown(fd, static_cast<uid_t>(-1), policy->group);
    fchmod(fd, group ? kGroupDir : kPrivateDir);
  }
  dir->fd = fd;
  return true;
}

void nodeDirClose(NodeDir* dir) {
  if (dir->fd >= 0) close(dir->fd);
  dir->fd = -1;
}

bool nodeAddress(const NodeDir& dir, const char* name, sockaddr_un* address, socklen_t* length) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  size_t room = sizeof address->sun_path;
  int n = std::snprintf(address->sun_path, room, "%s/%s", dir.path, name);
  if (n < 0 || static_cast<size_t>(n) >= room) {
    if (dir.fd < 0) return false;
    n = std::snprintf(address->sun_path, room, "/proc/self/fd/%d/%s", dir.fd, name);
    if (n < 0 || static_cast<size_t>(n) >= room) return false;
  }
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(n) + 1);
  return true;
}

int nodeConnect(const NodeDir& dir, const char* name) {
  sockaddr_un address;
  socklen_t length;
  if (!nodeAddress(dir, name, &address, &length)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // Non-blocking, so that a door whose backlog is full fails the connect at once (EAGAIN)
  // instead of holding the caller without a limit.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do r = connect(fd, reinterpret_cast<sockaddr*>(&address), length);
  while (r != 0 && errno == EINTR);
  if (r == 0) r = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (r != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int nodeListen(NodeDir* dir, int node, const PeerPolicy& policy, char* name) {
  char temp[kNodeNameSize];
  std::snprintf(temp, sizeof temp, ".new-%d.sock", static_cast<int>(getpid()));
  unlinkat(dir->fd, temp, 0);
  sockaddr_un address;
  socklen_t length;
  if (!nodeAddress(*dir, temp, &address, &length)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  bool group = policy.groupAllowed;
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
  if (ok) {
    if (group) fchownat(dir->fd, temp, static_cast<uid_t>(-1), policy.group, AT_SYMLINK_NOFOLLOW);
    ok = fchmodat(dir->fd, temp, group ? kGroupSocket : kPrivateSocket, 0) == 0 && listen(fd, 8) == 0;
  }
  if (ok) {
    flock(dir->fd, LOCK_EX);
    ok = publish(dir, temp, node, name);
    flock(dir->fd, LOCK_UN);
  }
  unlinkat(dir->fd, temp, 0);
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

bool nodeSocketName(const char* name, int* node) {
  int number = 0, slot = 0, used = 0;
  if (std::sscanf(name, "node%d.sock%n", &number, &used) == 1 && name[used] == 0) {
  } else if (std::sscanf(name, "node%d-%d.sock%n", &number, &slot, &used) == 2 && name[used] == 0) {
  } else {
    return false;
  }
  if (number < 0 || number > 32767) return false;
  *node = number;
  return true;
}
