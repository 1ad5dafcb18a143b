// An allocation counter to preload into a program (LD_PRELOAD): it counts the heap
// allocations made after the program first waits for input, and writes the count at exit.
//
//   ZOLVARA_ALLOC_COUNT=FILE  write the count, one decimal line, to FILE at exit (required)
//   ZOLVARA_ALLOC_ARM=start   count from the start instead (for a whole-run figure)
//   ZOLVARA_ALLOC_TRACE=FILE  append a backtrace of each of the first 32 counted allocations
//
// Armed at the first poll, ppoll, select, pselect, nanosleep or clock_nanosleep call: the door
// waits only once its start-up is over (paging is its first wait), so everything counted is
// an allocation while a chat runs. malloc, calloc, realloc, the aligned forms and operator new
// (which takes its memory from malloc) are counted; free is not.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

constexpr int kTraced = 32;

struct Counter {
  bool active;      // ZOLVARA_ALLOC_COUNT was given
  bool armed;
  bool inside;      // a backtrace is being taken: its own allocations are not ours
  unsigned long count;
  int traced;
  char countPath[4096];
  int traceFd;
};
Counter counter{false, false, false, 0, 0, {}, -1};

using PollFn = int (*)(pollfd*, nfds_t, int);
using PpollFn = int (*)(pollfd*, nfds_t, const timespec*, const sigset_t*);
using SelectFn = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
using PselectFn = int (*)(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*);
using NanosleepFn = int (*)(const timespec*, timespec*);
using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);

struct Real {
  PollFn poll;
  PpollFn ppoll;
  SelectFn select;
  PselectFn pselect;
  NanosleepFn nanosleep;
  ClockNanosleepFn clockNanosleep;
};
Real real;

void arm() { counter.armed = true; }

void counted() {
  if (!counter.active || !counter.armed || counter.inside) return;
  __atomic_add_fetch(&counter.count, 1, __ATOMIC_RELAXED);
  if (counter.traceFd >= 0 && counter.traced < kTraced) {
    counter.inside = true;
    ++counter.traced;
    void* frames[32];
    int n = backtrace(frames, 32);
    static const char kRule[] = "---- allocation\n";
    if (write(counter.traceFd, kRule, sizeof kRule - 1) < 0) {
    }
    backtrace_symbols_fd(frames, n, counter.traceFd);
    counter.inside = false;
  }
}

__attribute__((constructor)) void start() {
  real.poll = reinterpret_cast<PollFn>(dlsym(RTLD_NEXT, "poll"));
  real.ppoll = reinterpret_cast<PpollFn>(dlsym(RTLD_NEXT, "ppoll"));
  real.select = reinterpret_cast<SelectFn>(dlsym(RTLD_NEXT, "select"));
  real.pselect = reinterpret_cast<PselectFn>(dlsym(RTLD_NEXT, "pselect"));
  real.nanosleep = reinterpret_cast<NanosleepFn>(dlsym(RTLD_NEXT, "nanosleep"));
  real.clockNanosleep = reinterpret_cast<ClockNanosleepFn>(dlsym(RTLD_NEXT, "clock_nanosleep"));
  const char* path = std::getenv("ZOLVARA_ALLOC_COUNT");
  if (path == nullptr || path[0] == 0 || std::strlen(path) >= sizeof counter.countPath) return;
  std::strcpy(counter.countPath, path);
  const char* trace = std::getenv("ZOLVARA_ALLOC_TRACE");
  if (trace != nullptr && trace[0] != 0) {
    counter.traceFd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // The first backtrace loads the unwinder, which allocates: do it now.
    void* frames[4];
    backtrace(frames, 4);
  }
  const char* when = std::getenv("ZOLVARA_ALLOC_ARM");
  counter.armed = when != nullptr && std::strcmp(when, "start") == 0;
  counter.active = true;
}

__attribute__((destructor)) void finish() {
  if (!counter.active) return;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lu\n", counter.count);
  int fd = open(counter.countPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text, static_cast<size_t>(n)) < 0) {
  }
  close(fd);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  counted();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  counted();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (size != 0) counted();
  return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  counted();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  counted();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t size) {
  counted();
  return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

int poll(pollfd* fds, nfds_t count, int timeoutMs) {
  arm();
  return real.poll(fds, count, timeoutMs);
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  arm();
  return real.ppoll(fds, count, timeout, mask);
}

int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* timeout) {
  arm();
  return real.select(n, r, w, e, timeout);
}

int pselect(int n, fd_set* r, fd_set* w, fd_set* e, const timespec* timeout, const sigset_t* mask) {
  arm();
  return real.pselect(n, r, w, e, timeout, mask);
}

int nanosleep(const timespec* request, timespec* left) {
  arm();
  return real.nanosleep(request, left);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* request, timespec* left) {
  arm();
  return real.clockNanosleep(clock, flags, request, left);
}

}  // extern "C"
