/*
 * Creates the token file by writing, closing and then renaming a temporary one, all relative to
 * the caller's directory descriptor, which stays open.
 */
#include "web/tokenfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr char kTemporary[] = ".web.token.new";
}  // namespace

bool writeTokenFile(int dirFd, const char* token) {
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(dirFd, kTemporary, flags, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a run that was killed: the folder is the sysop's own, the name is ours.
    unlinkat(dirFd, kTemporary, 0);
    fd = openat(dirFd, kTemporary, flags, 0600);
  }
  if (fd < 0) return false;
  size_t length = std::strlen(token);
  // The mode given to openat is narrowed by the umask; fchmod sets exactly 0600.
  bool ok = fchmod(fd, 0600) == 0 && write(fd, token, length) == static_cast<ssize_t>(length) &&
            write(fd, "\n", 1) == 1;
  if (close(fd) != 0) ok = false;
  if (ok && renameat(dirFd, kTemporary, dirFd, kTokenFileName) == 0) return true;
  // unlinkat may change errno, and the caller reads it after false.
  int saved = errno;
  unlinkat(dirFd, kTemporary, 0);
  errno = saved;
  return false;
}

void removeTokenFile(int dirFd) { unlinkat(dirFd, kTokenFileName, 0); }
