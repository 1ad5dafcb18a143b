// Polling line and console, charging the caller's minutes, waiting for a key.
#include "door/terminal/input.h"

#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/fault.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
// A BIOS tick count restarts after this many ticks at midnight.
constexpr uint32_t kTicksPerDay = 0x1800B0;

// The cursor letters a caller's terminal sends after ESC [, and the PC scan codes they become.
struct CursorKey {
  uint8_t letter;
  int code;
};
constexpr CursorKey kCursorKeys[] = {
    {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'K', 79},
};

int clampMinutes(int value) {
  if (value > kMostMinutes) return kMostMinutes;
  if (value < kLeastMinutes) return kLeastMinutes;
  return value;
}

// Ticks run since the mark. The whole 32-bit difference is used so that a gap of an hour
// or more between polls is still charged in full. A count behind the mark can only be a
// clock that restarted at midnight, so a day's ticks are added; anything still negative is
// treated as no time at all.
int ticksSinceMark(uint32_t now) {
  int diff = static_cast<int32_t>(now - session.tickMark);
  if (diff < 0) diff += static_cast<int>(kTicksPerDay);
  return diff < 0 ? 0 : diff;
}

int cursorCode(int byte) {
  for (const CursorKey& k : kCursorKeys)
    if (byte == k.letter) return k.code;
  return -1;
}

// Charges the whole minutes run since the mark and carries the rest of a minute over.
// The countdowns are tested, and the time drawn, only when a minute was charged: on every
// poll the display would flood the caller's line.
void chargeMinutes() {
  uint32_t now = biosTicks();
  int diff = ticksSinceMark(now);
  if (diff < kTicksPerMinute) return;
  int m = diff / kTicksPerMinute;
  session.minutesUsed = clampMinutes(session.minutesUsed + m);
  session.timeLeft = clampMinutes(session.timeLeft - m);
  session.inactivityLeft = clampMinutes(session.inactivityLeft - m);
  session.tickMark = now - static_cast<uint32_t>(diff % kTicksPerMinute);
  if (session.inactivityLeft <= 0) fatalExit(4);
  if (session.timeLeft <= 0) fatalExit(5);
  showTimeLeft();
}

// A signal asked the door to end: a hang-up ends it as a lost carrier does, SIGTERM and SIGINT
// without a message, with their own status. Here, between two polls, no output is cut short.
void endIfSignalled() {
  int status = signalEndStatus();
  if (status == 0) return;
  if (status == 3) fatalExit(3);
  closeLine();
  platformExit(status);
}

}  // namespace

int pollInput() {
  line.peekedKey = -1;
  line.peekedByte = -1;
  int result = 0;
  endIfSignalled();
  chargeMinutes();
  if (!line.localMode) {
    line.peekedByte = peekByte();
    if (line.peekedByte != -1) result |= kPollByte;
  }
  // Every poll comes through here, also under a flood that never lets the door wait.
  refreshConsolesIfDue();
  if (consoleKeyWaiting()) {
    line.peekedKey = consolePeekKey();
    result |= kPollKey;
    if (line.localMode) {
      result |= kPollByte;
      line.peekedByte = line.peekedKey & 0xFF;
    }
  }
  return result;
}

int waitKey() {
  int savedInactivity = session.inactivityLeft;
  // A code left by the cursor-key translation, or a byte an earlier poll saw and nobody took.
  if (line.peekedByte != -1) {
    int held = line.peekedByte;
    line.peekedByte = -1;
    return held;
  }
  int result;
  for (;;) {
    result = pollInput();
    if (result != 0 || !carrierPresent()) break;
    idleUntilInput();
  }
  // A wait that ends does not count against the countdown.
  session.inactivityLeft = savedInactivity;
  if (!line.localMode && !carrierPresent()) fatalExit(3);

  int key = result;
  if (!line.localMode && (result & kPollByte)) key = receiveByte() & 0xFF;

  bool translated = false;
  if (line.peekedByte == kEsc) {
    // A cursor key arrives as one burst; a lone ESC has nothing behind it within 1 ms.
    awaitMs(1);
    pollInput();
    if (line.peekedByte == '[') {
      receiveByte();
      pollInput();
    }
    int code = cursorCode(line.peekedByte);
    if (code != -1) {
      receiveByte();
      key = 0;
      line.peekedByte = code;
      translated = true;
    }
  }
  if (!translated) line.peekedByte = -1;

  if (line.peekedKey != -1) {
    // The sysop's key wins; the caller's key taken above is dropped, with the second half
    // of a translated cursor key, which would otherwise come back as a stray code.
    key = consoleReadKey();
    line.peekedByte = -1;
  }
  return key;
}

int minutesElapsed() {
  return ticksSinceMark(biosTicks()) / 18 / 60;
}

void showTimeLeft() {
  uint8_t keptAttr = static_cast<uint8_t>(line.terminal.currentAttr & 0xFF);
  if (!line.statusDisplayOn) return;
  saveCursor();
  sendTextAt(settings.clockPos.row, settings.clockPos.column, "%s[%s%03d min%s]",
             settings.colorStrings[kColorBracket], settings.colorStrings[kColorEmphasis],
             session.timeLeft, settings.colorStrings[kColorBracket]);
  restoreCursor();
  setColor(keptAttr);
}

void idleUntil(uint32_t dueTick, bool watchLine) {
  // The next minute boundary is always due: it may end the run or redraw the time.
  uint32_t minuteDue = session.tickMark + kTicksPerMinute;
  uint32_t until = static_cast<int32_t>(minuteDue - dueTick) < 0 ? minuteDue : dueTick;
  awaitInput(until, watchLine && !line.localMode);
  // A dead line ends the door where it idles, not at its next byte out: a node must free
  // itself at once, whether the door pages, chats or waits for a key.
  endIfSignalled();
  if (!line.localMode && !carrierPresent()) fatalExit(3);
}

void idleUntilInput() {
  idleUntil(session.tickMark + kTicksPerMinute);
}

void pauseMs(int ms) {
  awaitMs(ms);
  endIfSignalled();
  if (line.localMode) return;
  peekByte();  // takes in what ended the pause: an end of file counts at once
  if (!carrierPresent()) fatalExit(3);
}
