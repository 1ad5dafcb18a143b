// The R250 shift-register generator (Kirkpatrick and Stoll), its table filled by a 32-bit
// linear congruential generator. Every chance decision of the bot draws from here, so the
// exact sequence matters: replies and typing errors must repeat for a given seed.
#include "door/engine/random.h"

#include "door/session/records.h"

namespace {

constexpr int kWords = 250;
constexpr int kLag = 103;  // partner word, cyclically
constexpr uint16_t kHighBitThreshold = 0x4000;

}  // namespace

void lcgSeed(uint16_t seed) { session.random.lcg = seed; }

uint16_t lcgNext() {
  session.random.lcg = session.random.lcg * 22695477u + 1u;
  return static_cast<uint16_t>((session.random.lcg >> 16) & 0x7FFFu);
}

void randomInit(uint16_t seed) {
  lcgSeed(seed);
  session.random.index = 0;
  for (int i = 0; i < kWords; ++i) session.random.words[i] = lcgNext();
  // lcgNext gives only 15 bits; the top bit of each word comes from a second draw.
  for (int i = 0; i < kWords; ++i)
    if (lcgNext() > kHighBitThreshold) session.random.words[i] |= 0x8000u;
  // Sixteen words made linearly independent, so the register can never fall into a
  // sub-cycle whatever the seed.
  uint16_t mask = 0xFFFFu;
  uint16_t bit = 0x8000u;
  for (int k = 0; k < 16; ++k) {
    int j = 11 * k + 3;
    session.random.words[j] = static_cast<uint16_t>((session.random.words[j] & mask) | bit);
    mask = static_cast<uint16_t>(mask >> 1);
    bit = static_cast<uint16_t>(bit >> 1);
  }
}

uint16_t randomNext() {
  int i = session.random.index;
  // The index is kept in range here, so a damaged index can never reach past the table.
  if (i < 0 || i >= kWords) i = 0;
  int j = i < kWords - kLag ? i + kLag : i - (kWords - kLag);
  uint16_t v = static_cast<uint16_t>(session.random.words[i] ^ session.random.words[j]);
  session.random.words[i] = v;
  session.random.index = i + 1 >= kWords ? 0 : i + 1;
  return v;
}

int randomBelow(int n) {
  // n = 0 is outside the contract; taking it as 1 keeps a stray caller from dividing by zero.
  const unsigned range = n < 1 ? 1u : n > 0xFFFF ? 0xFFFFu : static_cast<unsigned>(n);
  const unsigned limit = (0xFFFFu / range) * range;
  unsigned v;
  // Two steps per attempt, the first discarded: the bot's replies depend on this consumption.
  do {
    randomNext();
    v = randomNext();
  } while (v >= limit);
  return static_cast<int>(v % range);
}

uint16_t startupSeed(uint32_t calendarSeconds) {
  lcgSeed(static_cast<uint16_t>(calendarSeconds & 0xFFFFu));
  int r = lcgNext();
  return static_cast<uint16_t>((r * 201) / 32767);
}
