// The door's one wait: the platform's wait with the console sockets added as plain data. The
// platform never calls the console: it reports which of the added descriptors are ready, and
// this loop serves them and waits again until what it was asked to wait for came.
#include "door/terminal/wait.h"

#include "door/session/records.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/wait.h"

namespace {

static_assert(kConsolePollMax <= kWaitExtraMax, "every console descriptor fits into one wait");

// Under a flood the consoles get a frame this often, as the sysop's terminal does.
constexpr uint32_t kRefreshEveryMs = 150;

// The time of the last refresh is the line record's: written on every wait, it shares that
// record's page instead of keeping one of its own.
void refreshConsoles(const ConsoleStatus& status) {
  line.consolesShownMs = millisecondClock();
  consoleServerRefresh(status);
}

// The server's descriptors and its own deadline, for the next wait.
WaitExtras consoleExtras() {
  WaitExtras extras;
  extras.count = consoleServerPollFds(extras.fds, kWaitExtraMax);
  extras.timeoutMs = consoleServerTimeoutMs();
  extras.came = false;
  return extras;
}

// Hands what came ready to the server; the keys its consoles sent go into the keyboard.
// Returns their count.
int serveConsoles(const WaitExtras& extras, const ConsoleStatus& status) {
  uint16_t keys[kConsoleKeysPerWait];
  int n = consoleServerHandle(extras.fds, extras.count, status, keys, kConsoleKeysPerWait);
  consoleFeedKeys(keys, n);
  return n;
}

}  // namespace

// The chat's mode goes down as who answers: the server reads 0 as the sysop, 1 as the bot and
// anything else as the chat's end.
static_assert(kSysopAnswers == 0 && kBotAnswers == 1 && kChatEnded != 0 && kChatEnded != 1,
              "the console server reads the chat's mode as who answers");

ConsoleStatus consoleStatus() { return {session.timeLeft, chat.mode}; }

void awaitInput(uint32_t untilTick, bool watchLine) {
  // What the door sent leaves before it waits, and before the sysop's screens are drawn: the
  // caller's echo of a sysop's key is the next system call after the key's read.
  drainLine();
  const ConsoleStatus status = consoleStatus();
  refreshConsoles(status);
  for (;;) {
    WaitExtras extras = consoleExtras();
    waitForInput(untilTick, watchLine, &extras);
    // A key from a console is input like any other.
    if (!extras.came || serveConsoles(extras, status) > 0) return;
  }
}

void awaitMs(int ms) {
  drainLine();  // typing and pacing: the caller sees each byte when it is due
  const ConsoleStatus status = consoleStatus();
  refreshConsoles(status);
  const uint32_t until = millisecondClock() + static_cast<uint32_t>(ms > 0 ? ms : 0);
  for (int left = ms;;) {
    WaitExtras extras = consoleExtras();
    delayMs(left, &extras);
    if (!extras.came) return;
    serveConsoles(extras, status);  // keys typed meanwhile wait in the keyboard
    left = static_cast<int32_t>(until - millisecondClock());
    if (left <= 0) return;
  }
}

void drainLine() {
  if (lineDeviceFlush()) return;
  // The caller's side is full: the consoles see the screen as it stands meanwhile.
  const ConsoleStatus status = consoleStatus();
  refreshConsoles(status);
  consoleRefresh();
  const uint32_t until = millisecondClock() + kLineStallMs;
  for (;;) {
    WaitExtras extras = consoleExtras();
    bool room = waitLineRoom(until, &extras);
    if (extras.came) serveConsoles(extras, status);
    if (room && lineDeviceFlush()) return;
    // Gone meanwhile (a hang-up): what is left is dropped.
    if (!lineDeviceCarrier()) break;
    if (static_cast<int32_t>(millisecondClock() - until) >= 0) {
      lineDeviceHangUp();  // a side that takes nothing for so long is a caller gone
      break;
    }
  }
  lineDeviceFlush();
}

void sendLineByte(uint8_t byte) {
  while (!lineDeviceWrite(byte)) drainLine();
}

void refreshConsolesIfDue() {
  if (millisecondClock() - line.consolesShownMs >= kRefreshEveryMs) refreshConsoles(consoleStatus());
}
