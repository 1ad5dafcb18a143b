// Temporary database files beside the final names, renamed into place when whole.
#include "compiler/output.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The temporary names while they exist, for a stop by a signal to remove them.
constexpr int kMaxTemporaries = 2;
constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

struct Temporaries {
  const char* names[kMaxTemporaries];
  int count;
  struct sigaction previous[kStopSignalCount];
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
      for (int s = 0; s < kStopSignalCount; ++s)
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
      for (int s = 0; s < kStopSignalCount; ++s)
        sigaction(kStopSignals[s], &temporaries.previous[s], nullptr);
    }
    return;
  }
}

bool copyFits(char* out, const char* text, size_t room) {
  size_t n = std::strlen(text);
  if (n >= room) {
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

bool trustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Links followed one after another before the name counts as a loop, as the kernel counts.
constexpr int kLinkHops = 8;

// What stands under a name once the links are followed.
struct Resolved {
  bool exists;
  struct stat st;  // of the file itself, when it exists
};

// Follows the links under f.name hop by hop into f.target. Each link is opened itself, its owner
// checked, and its text read from that same link, so a name swapped meanwhile is never followed.
// False with errno set (and f.why) when a link is another user's, or on a loop.
bool resolveTarget(DatabaseFile& f, Resolved& r) {
  if (!copyFits(f.target, f.name, sizeof f.target)) return false;
  for (int hop = 0; hop <= kLinkHops; ++hop) {
    int link = open(f.target, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0) {
      r.exists = false;
      return errno == ENOENT;
    }
    bool ok = fstat(link, &r.st) == 0;
    if (ok && !S_ISLNK(r.st.st_mode)) {
      close(link);
      r.exists = true;
      return true;
    }
    char text[kOutputPathSize];
    ssize_t n = -1;
    if (ok && !trustedOwner(r.st.st_uid)) {
      std::snprintf(f.why, sizeof f.why,
                    "%.300s is a symbolic link of user %u's, not followed (only the running user's "
                    "and root's are); nothing replaced",
                    f.target, static_cast<unsigned>(r.st.st_uid));
      errno = EACCES;
    } else if (ok) {
      n = readlinkat(link, "", text, sizeof text - 1);
    }
    int error = errno;
    close(link);
    errno = error;
    if (n <= 0) return false;
    text[n] = 0;
    // A relative link is read from the directory the link is in.
    const char* slash = std::strrchr(f.target, '/');
    size_t dirLength = text[0] == '/' || slash == nullptr ? 0 : slash - f.target + 1;
    if (dirLength + n >= sizeof f.target) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::memmove(f.target + dirLength, text, n + 1);
  }
  errno = ELOOP;
  return false;
}

bool isMember(uid_t user, gid_t group) {
  const passwd* pw = getpwuid(user);
  if (pw == nullptr) return false;
  if (pw->pw_gid == group) return true;
  const struct group* gr = getgrgid(group);
  for (char** m = gr ? gr->gr_mem : nullptr; m && *m; ++m)
    if (std::strcmp(*m, pw->pw_name) == 0) return true;
  return false;
}

// The new file gets the old one's owner and group; a user who may not give it the owner gives it
// at least the group, so that the doors read it as before. When not even that keeps the old
// owner reading it, it is not replaced. False with f.why set.
bool keepOwnership(DatabaseFile& f, int fd, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) == 0) return true;
  if (errno != EPERM) return false;
  const group* gr = getgrgid(old.st_gid);
  char groupName[64];
  if (gr != nullptr)
    std::snprintf(groupName, sizeof groupName, "%s", gr->gr_name);
  else
    std::snprintf(groupName, sizeof groupName, "%u", static_cast<unsigned>(old.st_gid));
  if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    std::snprintf(f.why, sizeof f.why,
                  "the new file cannot be given the group %s of the old one (the running user "
                  "is no member), and the doors might not read it; nothing replaced",
                  groupName);
    errno = EPERM;
    return false;
  }
  bool ownerReads = old.st_uid == 0 || (old.st_mode & 0004) ||
                    ((old.st_mode & 0040) && isMember(old.st_uid, old.st_gid));
  if ((old.st_mode & 0400) && !ownerReads) {
    std::snprintf(f.why, sizeof f.why,
                  "its owner, user %u, could not read the new file (group %s, mode %03o); "
                  "nothing replaced: run kwcomp as that user or root",
                  static_cast<unsigned>(old.st_uid), groupName,
                  static_cast<unsigned>(old.st_mode & 0777));
    errno = EPERM;
    return false;
  }
  return true;
}

void failWith(DatabaseFile& f, int fd) {
  int error = errno;
  close(fd);
  discardDatabaseFile(f);
  errno = error;
}

}  // namespace

bool openDatabaseFile(DatabaseFile& f, const char* name) {
  f.name = name;
  f.target[0] = 0;
  f.temp[0] = 0;
  f.why[0] = 0;
  f.fd = -1;
  Resolved r{};
  if (!resolveTarget(f, r)) return false;
  if (r.exists && S_ISDIR(r.st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (r.exists && !S_ISREG(r.st.st_mode)) {
    // A device: there is nothing to replace. Never a FIFO, whose open would wait for a reader.
    if (S_ISFIFO(r.st.st_mode) || S_ISSOCK(r.st.st_mode)) {
      errno = EINVAL;
      return false;
    }
    f.fd = open(f.target, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    return f.fd >= 0;
  }
  if (r.exists && access(f.target, W_OK) != 0) return false;
  if (std::strlen(f.target) + 8 >= sizeof f.temp) {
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
  // The owner first: a change of owner clears the set-ID bits the mode gives back.
  if ((r.exists && !keepOwnership(f, fd, r.st)) ||
      fchmod(fd, r.exists ? (r.st.st_mode & 07777) : createMode()) != 0) {
    failWith(f, fd);
    return false;
  }
  f.fd = fd;
  return true;
}

bool writeDatabaseFile(DatabaseFile& f, const void* data, size_t length) {
  const char* at = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = write(f.fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    at += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool finishDatabaseFile(DatabaseFile& f) {
  if (f.fd < 0) return true;
  bool ok = true;
  int error = 0;
  // On the disk before the rename, so that a crash cannot leave the new name with no content.
  if (f.temp[0] && fsync(f.fd) != 0) {
    ok = false;
    error = errno;
  }
  if (close(f.fd) != 0 && ok && errno != EINTR) {
    ok = false;
    error = errno;
  }
  f.fd = -1;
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
  if (f.fd >= 0) {
    close(f.fd);
    f.fd = -1;
  }
  if (f.temp[0]) {
    unlink(f.temp);
    forget(f.temp);
    f.temp[0] = 0;
  }
}

bool isTemporaryOf(const char* entry, const char* name) {
  size_t n = std::strlen(name);
  if (std::strncmp(entry, name, n) != 0 || entry[n] != '.' || std::strlen(entry) != n + 7) return false;
  for (const char* p = entry + n + 1; *p; ++p) {
    bool alnum = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    if (!alnum) return false;
  }
  return true;
}
