// The lock on the compile directory and the temporaries of stopped runs.
#include "compiler/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compiler/output.h"

namespace {

void wakeUp(int) {}

// flock for at most seconds: the alarm ends the wait with EINTR.
bool waitForLock(int fd, int seconds) {
  struct sigaction action {}, previous {};
  action.sa_handler = wakeUp;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previous);
  unsigned earlier = alarm(static_cast<unsigned>(seconds));
  int result = flock(fd, LOCK_EX);
  int error = errno;
  alarm(0);
  sigaction(SIGALRM, &previous, nullptr);
  if (earlier != 0) alarm(earlier);
  errno = error;
  return result == 0;
}

}  // namespace

int lockCompileDirectory() {
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "kwcomp: cannot lock the current directory: %s\n", std::strerror(errno));
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
  if (errno == EWOULDBLOCK) {
    std::fprintf(stderr, "kwcomp: another compilation holds the lock on this directory; waiting up to %d s\n",
                 kLockWaitSeconds);
    if (waitForLock(fd, kLockWaitSeconds)) return fd;
    if (errno == EINTR) {
      std::fprintf(stderr, "kwcomp: the directory stayed locked for %d s; nothing compiled\n",
                   kLockWaitSeconds);
      close(fd);
      return -1;
    }
  }
  std::fprintf(stderr, "kwcomp: cannot lock the current directory: %s\n", std::strerror(errno));
  close(fd);
  return -1;
}

void unlockCompileDirectory(int fd) {
  if (fd >= 0) close(fd);  // the lock goes with the last descriptor of the open directory
}

int clearStaleTemporaries(int dirFd, const char* const* names, int count) {
  int scan = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return 0;
  DIR* dir = fdopendir(scan);
  if (dir == nullptr) {
    close(scan);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = readdir(dir)) {
    bool ours = false;
    for (int i = 0; i < count && !ours; ++i) ours = isTemporaryOf(e->d_name, names[i]);
    if (!ours) continue;
    struct stat st;
    if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (unlinkat(dirFd, e->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}
