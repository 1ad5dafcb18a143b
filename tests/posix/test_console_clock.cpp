// The real clock and the blocking wait: the PC tick rate in exact arithmetic, and a wait
// that ends at its tick or at input, never before and never spinning.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/posix/terminal/posixconsole.h"
#include "platform/wait.h"

namespace {

constexpr uint64_t kSecond = 1000000000ull;

TEST(Ticks, PcTimerRateWithoutDrift) {
  EXPECT_EQ(ticksAtNs(0), 0u);
  EXPECT_EQ(ticksAtNs(65536 * kSecond), 1193182u);  // exactly, after 18 hours and more
  EXPECT_EQ(ticksAtNs(kSecond), 18u);               // 18.2 a second
  EXPECT_EQ(ticksAtNs(60 * kSecond), 1092u);        // the true minute (the door counts 1080)
  // Whole days and a month, against the rate worked out in whole seconds.
  for (uint64_t s : {86399ull, 86400ull, 86401ull, 30ull * 86400ull, 400ull * 86400ull})
    EXPECT_EQ(ticksAtNs(s * kSecond), s * 1193182ull / 65536ull) << s;
}

TEST(Ticks, MidnightDoesNotRestartTheCount) {
  // The PC's count fell back to 0 at midnight; this one only grows.
  uint64_t beforeMidnight = ticksAtNs(86400 * kSecond - 1);
  uint64_t afterMidnight = ticksAtNs(86400 * kSecond + kSecond);
  EXPECT_GT(afterMidnight, beforeMidnight);
  EXPECT_EQ(afterMidnight - beforeMidnight, 18u);
}

TEST(Ticks, FirstMomentOfEachTick) {
  for (uint64_t t : {1ull, 2ull, 17ull, 18ull, 1080ull, 1573040ull, 1193182ull * 3 + 7}) {
    EXPECT_EQ(ticksAtNs(nsAtTick(t)), t) << t;
    EXPECT_EQ(ticksAtNs(nsAtTick(t) - 1), t - 1) << t;
  }
}

TEST(Ticks, BiosTicksFollowTheClock) {
  uint32_t a = biosTicks();
  uint32_t b = biosTicks();
  EXPECT_GE(static_cast<int32_t>(b - a), 0);
}

TEST(LocalTime, FieldsInRange) {
  LocalDateTime d = localDateTime();
  EXPECT_GE(d.year, 2000);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.day, 31);
  EXPECT_LE(d.hour, 23);
  EXPECT_LE(d.weekday, 6);
  int h = hourOfDay();
  EXPECT_GE(h, 0);
  EXPECT_LE(h, 23);
  EXPECT_GT(calendarSeconds(), 1600000000u);
}

// Without terminal and line: the wait sleeps until its tick has come, not before.
TEST(Wait, EndsAtItsTickNotBefore) {
  uint32_t until = biosTicks() + 2;
  waitForInput(until);
  EXPECT_GE(static_cast<int32_t>(biosTicks() - until), 0);
  // A tick already passed returns at once (a wrong sign would sleep for years).
  waitForInput(biosTicks() - 5);
  waitForInput(biosTicks() - 0x7FFFFFF0u);
  delayMs(0);
  delayMs(-3);
}

class WaitOnLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    char spec[16];
    std::snprintf(spec, sizeof spec, "fd:%d", fds[0]);
    ASSERT_TRUE(lineDeviceOpen(spec));
  }
  void TearDown() override {
    lineDeviceClose();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2] = {-1, -1};
};

// A byte on the line ends a wait that would otherwise last a minute.
TEST_F(WaitOnLine, ByteEndsTheWait) {
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  uint32_t until = biosTicks() + 1092;
  waitForInput(until);
  EXPECT_LT(static_cast<int32_t>(biosTicks() - until), 0);
  EXPECT_EQ(lineDevicePeek(), 'x');
  // Left in place on purpose (watchLine false): the wait runs to its tick regardless.
  until = biosTicks() + 2;
  waitForInput(until, false);
  EXPECT_GE(static_cast<int32_t>(biosTicks() - until), 0);
  EXPECT_EQ(lineDeviceRead(), 'x');
}

// The hang-up ends a wait once; after the carrier is found gone the line is not watched, so
// a loop that keeps waiting sleeps instead of spinning on the dead descriptor.
TEST_F(WaitOnLine, HangUpEndsTheWaitThenIsNotWatched) {
  close(fds[1]);
  fds[1] = -1;
  uint32_t until = biosTicks() + 1092;
  waitForInput(until);
  EXPECT_LT(static_cast<int32_t>(biosTicks() - until), 0);
  EXPECT_FALSE(lineDeviceCarrier());
  until = biosTicks() + 2;
  waitForInput(until);
  EXPECT_GE(static_cast<int32_t>(biosTicks() - until), 0);
}

}  // namespace
