// Polling, minute charging, waitKey's cursor-key translation and the time display, on the
// virtual clock with a scripted line and console.
#include <gtest/gtest.h>

#include <string>

#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/screen.h"
#include "platform/test/testplatform.h"
#include "tests/door/harness.h"

namespace {

constexpr uint32_t kMinute = 1080;

// A caller on a line, an hour left, the countdown at its start value.
void startOnLine(int termMode = 1) {
  resetDoor();
  session.termMode = static_cast<TerminalType>(termMode);
  session.timeLeft = 60;
  line.port = 1;
  openLine();
  for (int i = 0; i < kColorSlots; ++i)
    colorSequence(static_cast<uint8_t>(settings.colorAttributes[i]), settings.colorStrings[i]);
}

void startLocal() {
  resetDoor();
  session.timeLeft = 60;
}

int exitStatusOf(void (*body)()) {
  try {
    body();
  } catch (const TestExit& e) {
    return e.status;
  }
  return -1;
}

// ---- Charging ---------------------------------------------------------------------------

struct ChargeCase {
  uint32_t ticks;       // after the mark
  int charged;          // minutes
  uint32_t markOffset;  // where the mark ends, relative to the old mark
};

TEST(Charging, WholeMinutesAreChargedAndTheRestCarried) {
  const ChargeCase cases[] = {
      {0, 0, 0},
      {1079, 0, 0},
      {1080, 1, 1080},
      {2500, 2, 2500 - 340},
      // More than 65536 ticks between two polls still charges every minute.
      {70000, 64, 70000 - 880},
  };
  for (const ChargeCase& c : cases) {
    SCOPED_TRACE(c.ticks);
    startLocal();
    session.timeLeft = 100;
    session.inactivityLeft = 100;
    session.tickMark = 5000;
    testSetTicks(5000 + c.ticks);
    EXPECT_EQ(pollInput(), 0);
    EXPECT_EQ(session.minutesUsed, c.charged);
    EXPECT_EQ(session.timeLeft, 100 - c.charged);
    EXPECT_EQ(session.inactivityLeft, 100 - c.charged);
    EXPECT_EQ(session.tickMark, 5000 + c.markOffset);
  }
}

TEST(Charging, MinutesAfterAChargeCountFromTheCarriedMark) {
  startLocal();
  testSetTicks(2500);
  pollInput();  // two minutes, mark at 2160
  testSetTicks(2160 + 1079);
  pollInput();
  EXPECT_EQ(session.minutesUsed, 2);
  testSetTicks(2160 + 1080);
  pollInput();
  EXPECT_EQ(session.minutesUsed, 3);
  EXPECT_EQ(minutesElapsed(), 0);
}

TEST(Charging, AClockThatRestartedAtMidnightIsChargedAcrossTheRestart) {
  startLocal();
  session.tickMark = 0x1800B0 - 500;  // 500 ticks before the BIOS count's midnight
  testSetTicks(700);
  pollInput();
  EXPECT_EQ(session.minutesUsed, 1);
  EXPECT_EQ(session.tickMark, 700u - 120u);
}

struct FatalCase {
  int timeLeft;
  int inactivityLeft;
  int status;
};

TEST(Charging, RunningOutEndsTheRunInactivityFirst) {
  const FatalCase cases[] = {
      {1, 1, 4},  // both reach 0 in one charge
      {1, 3, 5},
      {3, 1, 4},
      {2, 2, -1},  // both at 1: the dialog's own end test, not a fatal one
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.status);
    startLocal();
    session.timeLeft = c.timeLeft;
    session.inactivityLeft = c.inactivityLeft;
    testSetTicks(kMinute);
    EXPECT_EQ(exitStatusOf([] { pollInput(); }), c.status);
  }
}

TEST(Charging, CountersAreOnlyTestedWhenAMinuteIsCharged) {
  // The sysop may lower the time to 0 with the arrows; the run ends at the next minute.
  startLocal();
  session.timeLeft = 0;
  testSetTicks(kMinute - 1);
  EXPECT_EQ(exitStatusOf([] { pollInput(); }), -1);
  testSetTicks(kMinute);
  EXPECT_EQ(exitStatusOf([] { pollInput(); }), 5);
}

TEST(Charging, TheTimeIsDrawnOncePerChargedMinuteOnly) {
  startOnLine();
  line.statusDisplayOn = true;
  for (uint32_t t = 0; t < kMinute; t += 100) {
    testSetTicks(t);
    pollInput();
  }
  EXPECT_EQ(testLineSent(), "");
  testSetTicks(kMinute);
  pollInput();
  pollInput();
  EXPECT_EQ(testLineSent(),
            "\x1b[s\x1b[23;35H\x1b[0;1;34;40m[\x1b[0;1;36;40m059 min\x1b[0;1;34;40m]\x1b[u"
            "\x1b[0;2;37;40m");
}

TEST(Charging, MinutesElapsedCountsWhatIsNotYetCharged) {
  startLocal();
  session.tickMark = 100;
  const uint32_t ticks[] = {100, 100 + 1079, 100 + 1080, 100 + 2500, 100 + 3 * kMinute + 5};
  const int minutes[] = {0, 0, 1, 2, 3};
  for (int i = 0; i < 5; ++i) {
    testSetTicks(ticks[i]);
    EXPECT_EQ(minutesElapsed(), minutes[i]) << ticks[i];
  }
  session.tickMark = 0x1800B0 - 500;  // the count restarted at midnight since the mark
  testSetTicks(700);
  EXPECT_EQ(minutesElapsed(), 1);
}

// ---- Poll results -----------------------------------------------------------------------

TEST(Poll, LocalModeReportsAConsoleKeyAsBoth) {
  startLocal();
  EXPECT_EQ(pollInput(), 0);
  EXPECT_EQ(line.peekedByte, -1);
  EXPECT_EQ(line.peekedKey, -1);

  testKey(0x2D78);  // x
  EXPECT_EQ(pollInput(), 0x11);
  EXPECT_EQ(line.peekedByte, 'x');
  EXPECT_EQ(line.peekedKey, 0x2D78);
  EXPECT_EQ(testKeysPending(), 1u);  // only looked at

  startLocal();
  testKey(0x4800);  // Up: character 0
  EXPECT_EQ(pollInput(), 0x11);
  EXPECT_EQ(line.peekedByte, 0);
  EXPECT_EQ(line.peekedKey, 0x4800);
}

TEST(Poll, WithALineCallerBytesAndConsoleKeysAreApart) {
  startOnLine();
  testKey(0x1E61);  // a
  EXPECT_EQ(pollInput(), 0x10);
  EXPECT_EQ(line.peekedByte, -1);
  EXPECT_EQ(line.peekedKey, 0x1E61);

  startOnLine();
  testLineArrive("q");
  EXPECT_EQ(pollInput(), 0x01);
  EXPECT_EQ(line.peekedByte, 'q');
  EXPECT_EQ(line.peekedKey, -1);
  EXPECT_EQ(testLinePending(), 1u);  // left in the driver

  testKey(0x1E61);
  EXPECT_EQ(pollInput(), 0x11);
  EXPECT_EQ(line.peekedByte, 'q');
  EXPECT_EQ(line.peekedKey, 0x1E61);

  startOnLine();
  testLineArrive("\xff");  // a byte value that must not read as "nothing"
  EXPECT_EQ(pollInput(), 0x01);
  EXPECT_EQ(line.peekedByte, 0xFF);
}

// ---- waitKey ----------------------------------------------------------------------------

TEST(WaitKey, CallerCursorKeysBecomeZeroThenThePcCode) {
  const struct {
    char letter;
    int code;
  } keys[] = {{'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'K', 79}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.letter);
    startOnLine();
    std::string burst = std::string("\x1b[") + k.letter;
    testLineArrive(burst.c_str(), 10);
    EXPECT_EQ(waitKey(), 0);
    EXPECT_EQ(testLinePending(), 0u);
    uint32_t calls = testWaitCalls();
    uint64_t at = testMicros();
    EXPECT_EQ(waitKey(), k.code);
    EXPECT_EQ(testWaitCalls(), calls);  // returned at once
    EXPECT_EQ(testMicros(), at);
  }
}

TEST(WaitKey, EscapesThatAreNotCursorKeys) {
  struct Case {
    const char* bytes;
    int first;
    int second;         // -1: nothing more arrives
    size_t leftBehind;  // bytes still in the driver after the first call
  };
  const Case cases[] = {
      {"\x1bx", 27, 'x', 1},
      {"\x1b[Z", 27, 'Z', 1},  // the "[" is lost
      {"\x1b", 27, -1, 0},
      {"\x1b\x1b", 27, 27, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    startOnLine();
    testLineArrive(c.bytes);
    EXPECT_EQ(waitKey(), c.first);
    EXPECT_EQ(testLinePending(), c.leftBehind);
    if (c.second != -1) {
      EXPECT_EQ(waitKey(), c.second);
    }
  }
}

TEST(WaitKey, ASequenceSlowerThanTheEscapeWindowIsNotTranslated) {
  startOnLine();
  testLineArrive("\x1b", 0);
  testLineArrive("[A", 5);
  EXPECT_EQ(waitKey(), 27);
  EXPECT_EQ(waitKey(), '[');
  EXPECT_EQ(waitKey(), 'A');
}

TEST(WaitKey, TheConsoleKeyWinsAndTheCallerByteIsDropped) {
  startOnLine();
  testLineArrive("q");
  testKey(0x256B);  // k
  EXPECT_EQ(waitKey(), 'k');
  EXPECT_EQ(testLinePending(), 0u);
  EXPECT_EQ(testKeysPending(), 0u);
}

TEST(WaitKey, ADroppedCallerCursorKeyLeavesNoStrayCode) {
  startOnLine();
  testLineArrive("\x1b[A");
  testKey(0x256B);
  EXPECT_EQ(waitKey(), 'k');
  EXPECT_EQ(testLinePending(), 0u);
  testLineArrive("z", 50);
  EXPECT_EQ(waitKey(), 'z');  // not the Up arrow's 72
}

TEST(WaitKey, ConsoleKeys) {
  startOnLine();
  testKey(0x4800, 3);
  EXPECT_EQ(waitKey(), 0);
  EXPECT_EQ(waitKey(), 0x48);

  startLocal();
  testKey(0x011B);  // ESC at the console: no translation, no line to read
  testKey(0x1A5B);  // [
  EXPECT_EQ(waitKey(), 27);
  EXPECT_EQ(waitKey(), '[');
  EXPECT_EQ(testKeysPending(), 0u);
}

TEST(WaitKey, AByteAnEarlierPollSawIsReturnedAndStaysInTheDriver) {
  startOnLine();
  testLineArrive("q");
  pollInput();
  EXPECT_EQ(waitKey(), 'q');
  EXPECT_EQ(testLinePending(), 1u);
  EXPECT_EQ(waitKey(), 'q');
  EXPECT_EQ(testLinePending(), 0u);
}

TEST(WaitKey, ALongWaitChargesTimeButNotTheCountdown) {
  startOnLine();
  line.statusDisplayOn = true;
  testLineArrive("y", 3 * kMinute + 10);
  EXPECT_EQ(waitKey(), 'y');
  EXPECT_EQ(session.inactivityLeft, 5);
  EXPECT_EQ(session.timeLeft, 57);
  EXPECT_EQ(session.minutesUsed, 3);
  // The wait slept from one due moment to the next: three minute boundaries and the byte.
  EXPECT_LE(testWaitCalls(), 4u);
  EXPECT_NE(testLineSent().find("057 min"), std::string::npos);
}

TEST(WaitKey, AWaitThatRunsTheCountdownOutEndsTheRun) {
  startOnLine();
  session.inactivityLeft = 2;
  EXPECT_EQ(exitStatusOf([] { waitKey(); }), 4);
  EXPECT_EQ(session.minutesUsed, 2);
  EXPECT_EQ(session.inactivityLeft, 0);
}

TEST(WaitKey, ALostCarrierEndsTheWait) {
  startOnLine();
  testLineDropCarrierAt(200);
  EXPECT_EQ(exitStatusOf([] { waitKey(); }), 3);
  EXPECT_EQ(testDelayedMs(), 1500u);  // only the fatal message's pause: the loss ended the wait
  EXPECT_EQ(session.minutesUsed, 0);
}

// ---- Time display -----------------------------------------------------------------------

TEST(TimeDisplay, DrawnAtTheClockAndTheCallersColourPutBack) {
  struct Case {
    int timeLeft;
    const char* field;
  };
  const Case cases[] = {{7, "007"}, {-5, "-05"}, {1234, "1234"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeLeft);
    startOnLine();
    line.statusDisplayOn = true;
    setColor(0x1F);
    gotoXY(5, 7);
    testLineClearSent();
    session.timeLeft = c.timeLeft;
    showTimeLeft();
    EXPECT_EQ(testLineSent(), std::string("\x1b[s\x1b[23;35H\x1b[0;1;34;40m[\x1b[0;1;36;40m") +
                                  c.field + " min\x1b[0;1;34;40m]\x1b[u\x1b[0;1;37;44m");
    EXPECT_EQ(line.terminal.currentAttr & 0xFF, 0x1F);
    EXPECT_EQ(localScreen.cursorRow, 5);
    EXPECT_EQ(localScreen.cursorColumn, 7);
    char row[kScreenColumns + 1];
    screenRowText(23, row);
    EXPECT_EQ(std::string(row).substr(34, 6 + std::string(c.field).size()),
              std::string("[") + c.field + " min]");
  }
}

TEST(TimeDisplay, NothingBeforeTheChatScreen) {
  startOnLine();
  session.timeLeft = 7;
  showTimeLeft();
  EXPECT_EQ(testLineSent(), "");
}

// ---- Idling -----------------------------------------------------------------------------

TEST(Idle, WakesAtTheCallersDeadlineOrTheNextMinuteWhicheverIsFirst) {
  startOnLine();
  session.tickMark = 0;
  idleUntil(18);
  EXPECT_EQ(biosTicks(), 18u);
  idleUntil(5000);
  EXPECT_EQ(biosTicks(), kMinute);
  idleUntilInput();  // the mark has not moved: the minute is due now
  EXPECT_EQ(biosTicks(), kMinute);
  pollInput();
  idleUntilInput();
  EXPECT_EQ(biosTicks(), 2 * kMinute);
}

TEST(Idle, InputEndsTheWaitEarly) {
  startOnLine();
  testLineArrive("a", 40);
  idleUntil(500);
  EXPECT_EQ(biosTicks(), 40u);

  startOnLine();
  testKey('a', 30);
  idleUntil(500);
  EXPECT_EQ(biosTicks(), 30u);
}

TEST(Idle, ALeftWaitingCallerByteDoesNotEndAWaitThatIgnoresTheLine) {
  // Paging leaves the caller's bytes for the dialog; its wait must still sleep.
  startOnLine();
  testLineArrive("a");
  ASSERT_EQ(pollInput(), kPollByte);
  idleUntil(18, false);
  EXPECT_EQ(biosTicks(), 18u);
  testKey('c', 25);
  idleUntil(36, false);
  EXPECT_EQ(biosTicks(), 25u);
}

}  // namespace
