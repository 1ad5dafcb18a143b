// Whatever bytes a caller's line or a display file brings, the local mirror stays on the
// screen and its state machines stay in their states; run under the sanitizers in CI.
#include <gtest/gtest.h>

#include <random>

#include "door/session/records.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "tests/door/harness.h"

namespace {

const char kSequenceBytes[] = "\x1b[;0123456789ABCDHJKfmsu?\x16\x19\x0c\x01\x02\x03\x04\x05\x06\x07\x08";

TEST(Noise, RandomBytesKeepTheMirrorOnTheScreen) {
  for (int mode : {0, 1, 2, 3}) {
    resetDoor();
    session.termMode = static_cast<TerminalType>(mode);
    std::mt19937 random(1234 + mode);
    // Some runs with the chat screen's narrowed window, as after the chat screen is drawn.
    for (int round = 0; round < 2; ++round) {
      if (round == 1) localSetWindow(1, 1, 23, 80);
      for (int i = 0; i < 200000; ++i) {
        // Mostly control bytes and sequence characters, where the state machines branch.
        uint32_t pick = random() % 4;
        uint8_t b = pick == 0   ? static_cast<uint8_t>(random())
                    : pick == 1 ? static_cast<uint8_t>(kSequenceBytes[random() % (sizeof kSequenceBytes - 1)])
                    : pick == 2 ? static_cast<uint8_t>(random() % 32)
                                : static_cast<uint8_t>('0' + random() % 10);
        sendChar(b);
        const LocalScreen& s = localScreen;
        ASSERT_GE(s.cursorRow, s.winTop) << mode;
        ASSERT_LE(s.cursorRow, s.winBottom) << mode;
        ASSERT_GE(s.cursorColumn, s.winLeft) << mode;
        ASSERT_LE(s.cursorColumn, s.winRight) << mode;
        ASSERT_GE(line.terminal.escapeState, 0);
        ASSERT_LE(line.terminal.escapeState, 6);
        ASSERT_LE(line.terminal.paramCount, 4);
      }
    }
  }
}

}  // namespace
