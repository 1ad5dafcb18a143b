// The R250 generator must give the published sequences: the bot's choices depend on them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "door/engine/random.h"
#include "harness.h"

namespace {

std::vector<uint16_t> draws(int count, uint16_t (*next)()) {
  std::vector<uint16_t> out;
  for (int i = 0; i < count; ++i) out.push_back(next());
  return out;
}

std::vector<uint16_t> below(uint16_t n, int count) {
  std::vector<uint16_t> out;
  for (int i = 0; i < count; ++i) out.push_back(randomBelow(n));
  return out;
}

}  // namespace

TEST(Lcg, KnownSequences) {
  resetDoor();
  lcgSeed(1);
  EXPECT_EQ(draws(3, lcgNext), (std::vector<uint16_t>{346, 130, 10982}));
  lcgSeed(0);
  EXPECT_EQ(draws(3, lcgNext), (std::vector<uint16_t>{0, 346, 130}));
  // The seed replaces the whole state, high half included.
  session.random.lcg = 0xFFFFFFFFu;
  lcgSeed(1);
  EXPECT_EQ(session.random.lcg, 1u);
}

TEST(R250, InitFillsTheTableAsPublished) {
  resetDoor();
  randomInit(0);
  EXPECT_EQ(session.random.words[3], 0xAAE6);
  EXPECT_EQ(session.random.words[168], 1);
  EXPECT_EQ(session.random.index, 0);
  EXPECT_EQ(draws(5, randomNext), (std::vector<uint16_t>{53111, 25577, 41210, 12577, 6775}));

  randomInit(201);
  EXPECT_EQ(session.random.words[0], 36839);
  EXPECT_EQ(session.random.words[1], 55302);
  EXPECT_EQ(session.random.words[2], 51437);
}

TEST(R250, BelowGivesThePublishedChoices) {
  resetDoor();
  randomInit(0);
  EXPECT_EQ(below(10, 5), (std::vector<uint16_t>{7, 7, 1, 4, 2}));
  randomInit(1);
  EXPECT_EQ(below(10, 5), (std::vector<uint16_t>{0, 3, 9, 5, 6}));
}

TEST(R250, IndexWrapsAndTheLagIsCyclic) {
  resetDoor();
  randomInit(7);
  for (int i = 0; i < 147; ++i) randomNext();
  ASSERT_EQ(session.random.index, 147);
  uint16_t expected = session.random.words[147] ^ session.random.words[0];
  EXPECT_EQ(randomNext(), expected);
  EXPECT_EQ(session.random.words[147], expected);
  for (int i = 148; i < 249; ++i) randomNext();
  ASSERT_EQ(session.random.index, 249);
  expected = session.random.words[249] ^ session.random.words[102];
  EXPECT_EQ(randomNext(), expected);
  EXPECT_EQ(session.random.index, 0);
}

// The first value of each attempt is thrown away; only a second value at or above the limit
// (65535 / n) * n makes another attempt. The first attempt's second value is set to 65530
// (words 1 and 104), the next attempt's to 0x1234 ^ 0x0F0F (words 3 and 106).
TEST(R250, BelowTakesTwoStepsPerAttempt) {
  struct Case {
    uint16_t n;
    uint16_t firstSecond;  // the second value of the first attempt
    uint16_t expected;
    uint16_t indexAfter;
  };
  const uint16_t retry = 0x1234 ^ 0x0F0F;
  const Case cases[] = {
      {1, 65530, 0, 2},
      {65535, 65530, 65530, 2},
      {7, 65530, 65530 % 7, 2},  // limit 65534
      {10, 65530, retry % 10, 4},  // limit 65530: rejected
      {1, 65535, 0, 4},            // randomBelow(1) repeats only on 65535
      {65535, 65535, retry % 65535, 4},
  };
  for (const Case& c : cases) {
    resetDoor();
    std::memset(&session.random, 0, sizeof session.random);
    session.random.words[0] = 0x5555;  // first step: discarded, whatever it gives
    session.random.words[1] = 0xFF00;
    session.random.words[104] = static_cast<uint16_t>(c.firstSecond ^ 0xFF00);
    session.random.words[2] = 0x00AA;
    session.random.words[3] = 0x1234;
    session.random.words[106] = 0x0F0F;
    EXPECT_EQ(randomBelow(c.n), c.expected) << "n=" << c.n << " first=" << c.firstSecond;
    EXPECT_EQ(session.random.index, c.indexAfter) << "n=" << c.n << " first=" << c.firstSecond;
  }
}

// n = 0 is outside the contract: it is taken as 1 instead of dividing by zero.
TEST(R250, BelowZeroIsTakenAsOne) {
  resetDoor();
  randomInit(0);
  EXPECT_EQ(randomBelow(0), 0);
  EXPECT_EQ(session.random.index, 2);
}

TEST(StartupSeed, FromTheLowSixteenBitsOfTheClock) {
  resetDoor();
  EXPECT_EQ(startupSeed(0), 0);
  EXPECT_EQ(startupSeed(1), 346 * 201 / 32767);
  EXPECT_EQ(startupSeed(0x12340001u), startupSeed(1));
  bool sawTop = false;
  for (uint32_t s = 0; s <= 0xFFFF; ++s) {
    uint16_t seed = startupSeed(s);
    ASSERT_LE(seed, 201) << "clock " << s;
    sawTop = sawTop || seed == 201;
  }
  EXPECT_TRUE(sawTop);
}
