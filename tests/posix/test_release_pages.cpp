// A buffer of the start-up given back: its whole pages leave the process (no longer present
// in its page table) and read as zero; the bytes of pages it only partly covers stay.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/process.h"

namespace {

alignas(4096) unsigned char buffer[4 * 4096];

bool present(const void* address) {
  int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  uint64_t entry = 0;
  off_t at = static_cast<off_t>(reinterpret_cast<uintptr_t>(address) / 4096 * sizeof entry);
  bool ok = pread(fd, &entry, sizeof entry, at) == static_cast<ssize_t>(sizeof entry);
  close(fd);
  return !ok || (entry >> 63) != 0;
}

TEST(ReleasePages, WholePagesLeaveAndReadAsZeroTheRestStays) {
  std::memset(buffer, 0xAB, sizeof buffer);
  ASSERT_TRUE(present(buffer + 4096));
  releasePages(buffer + 100, 3 * 4096);  // pages 1 and 2 whole, 0 and 3 in part
  EXPECT_TRUE(present(buffer));
  EXPECT_FALSE(present(buffer + 4096));
  EXPECT_FALSE(present(buffer + 2 * 4096));
  EXPECT_TRUE(present(buffer + 3 * 4096));
  for (int i = 0; i < 4096; ++i) {
    ASSERT_EQ(buffer[i], 0xAB) << i;
    ASSERT_EQ(buffer[4096 + i], 0) << i;
    ASSERT_EQ(buffer[2 * 4096 + i], 0) << i;
    ASSERT_EQ(buffer[3 * 4096 + i], 0xAB) << i;
  }
  releasePages(buffer + 3 * 4096 + 1, 4095);  // no whole page: nothing changes
  EXPECT_EQ(buffer[3 * 4096 + 1], 0xAB);
}

}  // namespace
