// The process around the door: how it ends and where its program file lives.
#include "platform/process.h"

#include <limits.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/process/selfpath.h"
#include "platform/terminal.h"

namespace {

bool copyFits(const char* text, char* out, int outSize) {
  size_t n = std::strlen(text);
  if (n + 1 > static_cast<size_t>(outSize)) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

bool resolve(const char* candidate, char* out, int outSize) {
  char real[PATH_MAX];
  if (!realpath(candidate, real)) return false;
  return copyFits(real, out, outSize);
}

struct Ending {
  int status;
};
Ending ending{-1};

}  // namespace

int platformExitStatus() { return ending.status; }

void platformExit(int status) {
  ending.status = status;  // what runs at the exit (the console server) tells it on
  consoleDetachTerminal();
  std::exit(status);
}

bool findProgramFile(const char* argv0, const char* pathList, char* out, int outSize) {
  if (!argv0 || !*argv0 || outSize <= 0) return false;
  if (std::strchr(argv0, '/')) return resolve(argv0, out, outSize);
  const char* dir = pathList ? pathList : "";
  for (;;) {
    const char* end = std::strchr(dir, ':');
    size_t len = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
    char candidate[PATH_MAX];
    int n = len == 0 ? std::snprintf(candidate, sizeof candidate, "./%s", argv0)
                     : std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(len), dir, argv0);
    if (n > 0 && n < static_cast<int>(sizeof candidate) && access(candidate, X_OK) == 0 &&
        resolve(candidate, out, outSize))
      return true;
    if (!end) return false;
    dir = end + 1;
  }
}

void programPath(const char* argv0, char* out, int outSize) {
  if (!out || outSize <= 0) return;
  // Straight into out (no buffer of PATH_MAX on the stack: the stack pages a door touches are
  // those of its deepest call); a link that fills out may have been cut, and is not used.
  ssize_t n = readlink("/proc/self/exe", out, static_cast<size_t>(outSize));
  if (n > 0 && n < outSize) {
    out[n] = 0;
    // A file replaced while running reads as "... (deleted)"; that path no longer holds it.
    constexpr char kDeleted[] = " (deleted)";
    size_t tail = sizeof kDeleted - 1;
    bool deleted = static_cast<size_t>(n) > tail && std::strcmp(out + n - tail, kDeleted) == 0;
    if (!deleted) return;
  }
  if (findProgramFile(argv0, std::getenv("PATH"), out, outSize)) return;
  // Last resort, as DOS gave it: the name the program was started with.
  if (!argv0 || !copyFits(argv0, out, outSize)) out[0] = 0;
}

void replaceProcess(const char* path, char* const argv[]) { execv(path, argv); }

void releasePages(void* start, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + size) / page * page;
  // Private memory: the pages come back zero-filled when next touched.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}
