// The clock's local time takes nothing from the heap, not even the first time, when it reads
// the time zone (the C library's localtime_r reads it with malloc).
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/clock.h"

#if !defined(__SANITIZE_ADDRESS__)
// This program's own malloc, ahead of the C library's: it counts while asked to.
extern "C" void* __libc_malloc(size_t size);
namespace {
bool counting = false;
int counted = 0;
}  // namespace
extern "C" void* malloc(size_t size) {
  if (counting) ++counted;
  return __libc_malloc(size);
}
#endif

TEST(ClockHeap, TheHourAndTheDateTakeNothingFromTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers own malloc";
#else
  counting = true;
  int hour = hourOfDay();
  LocalDateTime now = localDateTime();
  counting = false;
  EXPECT_EQ(counted, 0);
  EXPECT_GE(hour, 0);
  EXPECT_LE(hour, 23);
  EXPECT_GE(now.year, 2000);
#endif
}
