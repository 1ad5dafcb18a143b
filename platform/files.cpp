// Files as the door finds, opens, reads and appends to them.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "base/gathered.h"
#include "platform/text.h"

namespace {

constexpr int kDirSize = 1024;

int openRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do fd = open(path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

void refuseKind(mode_t mode) { errno = S_ISDIR(mode) ? EISDIR : ENXIO; }

// Links followed one after another before the name counts as a loop, as the kernel counts.
constexpr int kLinkHops = 8;

bool trustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

// Said once for each name in a row: the log is opened again for every entry.
struct RefusedLink {
  char path[kDirSize];
};
RefusedLink refusedLink;

void sayRefused(const char* path, uid_t owner) {
  if (std::strncmp(refusedLink.path, path, sizeof refusedLink.path) == 0) return;
  copyCut(refusedLink.path, sizeof refusedLink.path, path);
  std::fprintf(stderr, "%s: %s is a symbolic link of user %u's, not followed: the file counts as missing\n",
               program_invocation_short_name, path, static_cast<unsigned>(owner));
}

// Refuses what is open when it is no regular file. The look is handed out through opened, so
// that no reader has to look again.
int keepRegular(int fd, struct stat* opened) {
  struct stat own;
  struct stat& st = opened ? *opened : own;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    refuseKind(st.st_mode);
    return -1;
  }
  return fd;
}

// Where the link at path points: its text, read from the very link whose owner was checked
// (a name swapped meanwhile is never read), taken relative to the link's directory. False
// when the link is another user's (said on stderr) or cannot be read.
bool trustedTarget(const char* path, char* next, int nextSize) {
  int link = openRetrying(path, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
  if (link < 0) return false;
  struct stat st;
  char target[kDirSize];
  ssize_t n = -1;
  bool ok = fstat(link, &st) == 0 && S_ISLNK(st.st_mode);
  if (!ok)
    errno = ELOOP;  // a loop in the directories above the name
  else if (!trustedOwner(st.st_uid))
    sayRefused(path, st.st_uid), errno = EACCES, ok = false;
  else
    n = readlinkat(link, "", target, sizeof target - 1);
  int error = errno;
  close(link);
  errno = error;
  if (!ok || n <= 0) return false;
  target[n] = 0;
  const char* slash = std::strrchr(path, '/');
  int dirLen = target[0] == '/' || !slash ? 0 : static_cast<int>(slash - path + 1);
  if (dirLen + n >= nextSize) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(next, path, dirLen);
  std::memcpy(next + dirLen, target, n + 1);
  return true;
}

int openChecked(const char* path, int flags, mode_t mode, int hops, struct stat* opened);

// A name that is a symbolic link: its target, if the link may be followed, opened as the name
// would have been. Apart from openChecked, whose frame every open of the run then keeps small:
// the stack pages a door touches are those of its deepest call.
__attribute__((noinline)) int openLinkTarget(const char* path, int flags, mode_t mode, int hops,
                                             struct stat* opened) {
  char next[kDirSize];
  if (!trustedTarget(path, next, sizeof next)) return -1;
  if (hops <= 1) {
    errno = ELOOP;
    return -1;
  }
  // A link to a device is never opened at all (opening a serial device raises its DTR).
  struct stat st;
  if (stat(next, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    refuseKind(st.st_mode);
    return -1;
  }
  return openChecked(next, flags, mode, hops - 1, opened);
}

// The common path is one open and one fstat: O_NOFOLLOW fails with ELOOP only when the name
// is a symbolic link, and only then is the link looked at, hop by hop.
int openChecked(const char* path, int flags, mode_t mode, int hops, struct stat* opened) {
  const int always = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = openRetrying(path, flags | always | O_NOFOLLOW, mode);
  if (fd >= 0) return keepRegular(fd, opened);
  if (errno != ELOOP) return -1;
  return openLinkTarget(path, flags, mode, hops, opened);
}

// The entry of path's directory whose name differs from path's only in letter case.
// getdents64 into a buffer of our own: opendir would take its buffer from the heap.
bool scanCaseless(const char* path, char* out, int outSize) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  int dirLen = slash ? static_cast<int>(slash - path + 1) : 0;
  char dir[kDirSize];
  if (dirLen >= kDirSize) return false;
  if (slash)
    copyCut(dir, sizeof dir, path, dirLen);
  else
    copyCut(dir, sizeof dir, "./");
  int dfd = openRetrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dfd < 0) return false;
  alignas(8) char entries[4096];
  bool found = false;
  bool done = false;
  while (!done) {
    ssize_t n = getdents64(dfd, entries, sizeof entries);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const dirent64* e = reinterpret_cast<const dirent64*>(entries + at);
      at += e->d_reclen;
      if (!equalsCaseless(e->d_name, name)) continue;
      int nameLen = static_cast<int>(std::strlen(e->d_name));
      if (dirLen + nameLen < outSize) {
        std::memcpy(out, path, dirLen);
        std::memcpy(out + dirLen, e->d_name, nameLen + 1);
        found = true;
      }
      done = true;
      break;
    }
  }
  closeReadFile(dfd);
  return found;
}

}  // namespace

int openRegularFile(const char* path, int flags, mode_t mode, struct stat* opened) {
  if (path == nullptr || path[0] == 0) {
    errno = ENOENT;
    return -1;
  }
  return openChecked(path, flags, mode, kLinkHops, opened);
}

bool resolveCaseless(const char* path, char* out, int outSize) {
  if (path == nullptr || path[0] == 0 || outSize <= 0) return false;
  struct stat st;
  // The name itself, also when it is a link: whether it may be followed is the open's to say.
  if (lstat(path, &st) == 0) {
    if (std::strlen(path) >= static_cast<size_t>(outSize)) return false;
    copyCut(out, outSize, path);
    return true;
  }
  return scanCaseless(path, out, outSize);
}

int openCaselessFile(const char* path, struct stat* opened) {
  int fd = openRegularFile(path, O_RDONLY, 0, opened);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  // Only a name that is not there is looked for in another letter case.
  char real[kDirSize];
  if (!scanCaseless(path, real, sizeof real)) {
    errno = ENOENT;
    return -1;
  }
  return openRegularFile(real, O_RDONLY, 0, opened);
}

FILE* openCaseless(const char* path, const char* mode) {
  int fd = openCaselessFile(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}

size_t readFileAt(int fd, void* buffer, size_t size, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  // One read: it stops at the file's length as it is at that moment, so no look at the
  // length is needed first, and a file that grows meanwhile cannot keep it going.
  ssize_t n;
  do n = pread(fd, buffer, size, static_cast<off_t>(offset));
  while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool appendWhole(int fd, const void* data, size_t length) {
  ssize_t n;
  do n = write(fd, data, length);
  while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<size_t>(n) == length) return true;
  if (n > 0) {
    // With O_APPEND the offset stands right after what this write put at the end.
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st;
    if (end >= n && fstat(fd, &st) == 0 && st.st_size == end) {
      while (ftruncate(fd, end - n) != 0 && errno == EINTR) {
      }
    }
  }
  return false;
}

void ignoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

namespace {

struct HeldFiles {
  bool holding;
  int count;
  int fds[8];  // the drop file, the settings, a directory looked through, the page screen
};
GATHERED HeldFiles held;

}  // namespace

void closeReadFile(int fd) {
  if (fd < 0) return;
  if (held.holding && held.count < static_cast<int>(sizeof held.fds / sizeof held.fds[0])) {
    held.fds[held.count++] = fd;
    return;
  }
  close(fd);
}

void holdReadFiles() { held.holding = true; }

void releaseReadFiles() {
  for (int i = 0; i < held.count; ++i) close(held.fds[i]);
  held.count = 0;
  held.holding = false;
}

namespace {

// The running program's file, looked at once, when a file first could be it.
struct ProgramFile {
  bool looked;
  bool known;
  dev_t dev;
  ino_t ino;
};
GATHERED ProgramFile programFile;

}  // namespace

bool isProgramFile(const struct stat& file) {
  // The kernel ran the program only because it may be executed: a file that nobody may
  // execute (every screen and text of the door's) is some other file, with no look needed.
  if ((file.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  if (!programFile.looked) {
    programFile.looked = true;
    struct stat self;
    if (stat("/proc/self/exe", &self) == 0) {
      programFile.known = true;
      programFile.dev = self.st_dev;
      programFile.ino = self.st_ino;
    }
  }
  return programFile.known && programFile.dev == file.st_dev && programFile.ino == file.st_ino;
}

void startReader(ByteReader& reader, int fd, const struct stat& opened) {
  reader.fd = fd;
  reader.offset = 0;
  reader.size = opened.st_size > 0 ? static_cast<uint64_t>(opened.st_size) : 0;
  reader.at = 0;
  reader.filled = 0;
}

int readByte(ByteReader& reader) {
  if (reader.at == reader.filled) {
    if (reader.offset >= reader.size) return -1;
    uint64_t left = reader.size - reader.offset;
    size_t want = left < sizeof reader.buffer ? static_cast<size_t>(left) : sizeof reader.buffer;
    size_t got = 0;
    while (got == 0) {
      ssize_t n = pread(reader.fd, reader.buffer, want, static_cast<off_t>(reader.offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        reader.size = reader.offset;  // shrunk or unreadable: it ends here
        return -1;
      }
      got = static_cast<size_t>(n);
    }
    reader.offset += got;
    reader.at = 0;
    reader.filled = static_cast<uint32_t>(got);
  }
  return reader.buffer[reader.at++];
}

char* readTextLine(char* buffer, int size, FILE* file) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    buffer[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0 ? buffer : nullptr;
}

char* readTextLine(char* buffer, int size, const char* text, size_t length, size_t& at) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1 && at < length) {
    char c = text[at++];
    if (c == '\r' && at < length && text[at] == '\n') {
      c = '\n';
      ++at;
    }
    buffer[n++] = c;
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return n > 0 ? buffer : nullptr;
}

void splitPath(const char* path, char* dir, int dirSize, char* name, int nameSize, char* ext,
               int extSize) {
  const char* slash = std::strrchr(path, '/');
  const char* base = slash ? slash + 1 : path;
  copyCut(dir, dirSize, path, base - path);
  const char* dot = std::strrchr(base, '.');
  // A leading dot names a hidden file, not an extension.
  if (dot == base) dot = nullptr;
  const char* end = base + std::strlen(base);
  copyCut(name, nameSize, base, (dot ? dot : end) - base);
  copyCut(ext, extSize, dot ? dot : end, dot ? end - dot : 0);
}

int writeFailure(const char* path) {
  const char* target = path && path[0] ? path : ".";
  if (access(target, W_OK) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Not there: its directory must take a new entry.
  char dir[kDirSize], name[kDirSize], ext[kDirSize];
  splitPath(target, dir, sizeof dir, name, sizeof name, ext, sizeof ext);
  return access(dir[0] ? dir : ".", W_OK | X_OK) == 0 ? 0 : errno;
}
