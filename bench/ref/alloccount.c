/* Heap allocations of a process, readable from outside while it runs: loaded with
 * LD_PRELOAD, it counts every malloc, calloc, realloc, aligned allocation and free in a
 * shared file named by ALLOC_COUNT_FILE (two 64-bit words: allocations, frees). The real
 * functions come from the next object in the search order. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static volatile uint64_t *counts;
static void *(*realMalloc)(size_t);
static void *(*realCalloc)(size_t, size_t);
static void *(*realRealloc)(void *, size_t);
static void (*realFree)(void *);
static int (*realMemalign)(void **, size_t, size_t);
static void *(*realAligned)(size_t, size_t);

/* dlsym itself may call calloc before the real one is known: serve it from here. */
static char early[4096];
static size_t earlyUsed;

static void *earlyAlloc(size_t n) {
  n = (n + 15) & ~(size_t)15;
  if (earlyUsed + n > sizeof early) return NULL;
  void *p = early + earlyUsed;
  earlyUsed += n;
  return p;
}

static int isEarly(void *p) { return (char *)p >= early && (char *)p < early + sizeof early; }

static void count(int which) {
  if (counts) __atomic_add_fetch(&counts[which], 1, __ATOMIC_RELAXED);
}

__attribute__((constructor)) static void start(void) {
  realMalloc = dlsym(RTLD_NEXT, "malloc");
  realCalloc = dlsym(RTLD_NEXT, "calloc");
  realRealloc = dlsym(RTLD_NEXT, "realloc");
  realFree = dlsym(RTLD_NEXT, "free");
  realMemalign = dlsym(RTLD_NEXT, "posix_memalign");
  realAligned = dlsym(RTLD_NEXT, "aligned_alloc");
  const char *name = getenv("ALLOC_COUNT_FILE");
  if (!name) return;
  int fd = open(name, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, 16) == 0) {
    void *m = mmap(NULL, 16, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) counts = m;
  }
  close(fd);
}

void *malloc(size_t n) {
  if (!realMalloc) return earlyAlloc(n);
  count(0);
  return realMalloc(n);
}

void *calloc(size_t k, size_t n) {
  if (!realCalloc) return earlyAlloc(k * n); /* static storage is zero already */
  count(0);
  return realCalloc(k, n);
}

void *realloc(void *p, size_t n) {
  if (!realRealloc) return NULL;
  count(0);
  return realRealloc(p, n);
}

void free(void *p) {
  if (!p || isEarly(p)) return;
  count(1);
  if (realFree) realFree(p);
}

int posix_memalign(void **out, size_t align, size_t n) {
  count(0);
  return realMemalign ? realMemalign(out, align, n) : 12;
}

void *aligned_alloc(size_t align, size_t n) {
  count(0);
  return realAligned ? realAligned(align, n) : NULL;
}
