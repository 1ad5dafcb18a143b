// Temporary database files beside the final names, renamed into place when whole.
#include "compiler/output.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The temporary names while they exist, for a stop by a signal to remove them.
constexpr int kMaxTemporaries = 2;
constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

struct Temporaries {
  const char* names[kMaxTemporaries];
  int count;
  struct sigaction previous[sizeof kStopSignals / sizeof kStopSignals[0]];
};
Temporaries temporaries;

void removeTemporariesAndStop(int sig) {
  for (int i = 0; i < kMaxTemporaries; ++i)
    if (temporaries.names[i] != nullptr) unlink(temporaries.names[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

void remember(const char* name) {
  for (int i = 0; i < kMaxTemporaries; ++i) {
    if (temporaries.names[i] != nullptr) continue;
    temporaries.names[i] = name;
    if (temporaries.count++ == 0) {
      struct sigaction action {};
      action.sa_handler = removeTemporariesAndStop;
      sigemptyset(&action.sa_mask);
      for (size_t s = 0; s < sizeof kStopSignals / sizeof kStopSignals[0]; ++s)
        sigaction(kStopSignals[s], &action, &temporaries.previous[s]);
    }
    return;
  }
}

void forget(const char* name) {
  for (int i = 0; i < kMaxTemporaries; ++i) {
    if (temporaries.names[i] != name) continue;
    temporaries.names[i] = nullptr;
    if (--temporaries.count == 0) {
      for (size_t s = 0; s < sizeof kStopSignals / sizeof kStopSignals[0]; ++s)
        sigaction(kStopSignals[s], &temporaries.previous[s], nullptr);
    }
    return;
  }
}

bool copyFits(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n >= kOutputPathSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

// A new file gets the mode a plain create would give it; a replaced one keeps its own.
mode_t createMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool openDatabaseFile(DatabaseFile& f, const char* name) {
  f.name = name;
  f.target[0] = 0;
  f.temp[0] = 0;
  f.file = nullptr;
  struct stat st;
  bool exists = stat(name, &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    f.file = std::fopen(name, "ab");  // a device: there is nothing to replace
    return f.file != nullptr;
  }
  if (exists && access(name, W_OK) != 0) return false;
  char real[PATH_MAX];
  if (!copyFits(f.target, exists && realpath(name, real) ? real : name)) return false;
  if (std::strlen(f.target) + 8 >= kOutputPathSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::strcpy(f.temp, f.target);
  std::strcat(f.temp, ".XXXXXX");
  int fd = mkostemp(f.temp, O_CLOEXEC);
  if (fd < 0) {
    f.temp[0] = 0;
    return false;
  }
  remember(f.temp);
  if (fchmod(fd, exists ? (st.st_mode & 07777) : createMode()) != 0 ||
      (exists && fchown(fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)) {
    int error = errno;
    close(fd);
    discardDatabaseFile(f);
    errno = error;
    return false;
  }
  f.file = fdopen(fd, "wb");
  if (f.file == nullptr) {
    int error = errno;
    close(fd);
    discardDatabaseFile(f);
    errno = error;
    return false;
  }
  return true;
}

bool finishDatabaseFile(DatabaseFile& f) {
  if (f.file == nullptr) return true;
  bool ok = std::fflush(f.file) == 0;
  int error = errno;
  // On the disk before the rename, so that a crash cannot leave the new name with no content.
  if (ok && f.temp[0] && fsync(fileno(f.file)) != 0) {
    ok = false;
    error = errno;
  }
  if (std::fclose(f.file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  f.file = nullptr;
  if (!ok) errno = error != 0 ? error : EIO;
  return ok;
}

bool commitDatabaseFile(DatabaseFile& f) {
  if (!f.temp[0]) return true;
  if (rename(f.temp, f.target) != 0) return false;
  forget(f.temp);
  f.temp[0] = 0;
  return true;
}

void discardDatabaseFile(DatabaseFile& f) {
  if (f.file != nullptr) {
    std::fclose(f.file);
    f.file = nullptr;
  }
  if (f.temp[0]) {
    unlink(f.temp);
    forget(f.temp);
    f.temp[0] = 0;
  }
}
