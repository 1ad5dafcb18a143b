// The one wait: the door blocks in poll() here and nowhere else, whether it waits for the
// caller or the sysop, pauses while it types, or waits for the caller's side to take its
// output. Whatever it waits for, the sysop's keys are taken in; the descriptors the caller
// adds (the consoles') are polled in the same poll() and handed back ready, never served here.
#include "platform/posix/wait/eventwait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/posix/terminal/posixconsole.h"
#include "platform/posix/line/posixline.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace {

// DCD shows only when asked: a serial line is looked at this often while the door waits.
constexpr uint64_t kCarrierCheckNs = 250000000;

struct LineLoss {
  bool reported;  // the hang-up of the open line already ended a wait
};
LineLoss lineLoss;

// One round's descriptors and where each source sits among them (-1: not polled).
struct WaitSet {
  pollfd fds[4 + kWaitExtraMax];
  int count;
  int lineIn, lineOut, key, wake, extras;
  bool serial;  // a serial line awaited: DCD is looked at between rounds
};

void add(WaitSet& set, int* at, int fd, short events) {
  *at = -1;
  if (fd < 0) return;
  *at = set.count;
  set.fds[set.count++] = {fd, events, 0};
}

void build(WaitSet& set, unsigned wanted, int lineOutFd, const WaitExtras* extras) {
  set.count = 0;
  int lineFd = lineDeviceFd();
  short lineEvents = (wanted & kEventLineIn) ? POLLIN : (wanted & kEventLineGone) ? POLLRDHUP : 0;
  add(set, &set.lineIn, lineEvents ? lineFd : -1, lineEvents);
  add(set, &set.lineOut, lineOutFd, POLLOUT);
  add(set, &set.key, terminalInputFd(), POLLIN);
  // Written by every handled signal: one that comes just before poll() still ends the wait.
  add(set, &set.wake, signalWakeFd(), POLLIN);
  set.extras = set.count;
  int n = extras ? extras->count : 0;
  for (int i = 0; i < n && i < kWaitExtraMax; ++i) set.fds[set.count++] = {extras->fds[i].fd, extras->fds[i].events, 0};
  set.serial = set.lineIn >= 0 && lineDeviceIsTerminal();
}

// Shortens left to ms when ms is a time (not -1) and sooner.
void sooner(uint64_t* leftNs, int ms) {
  if (ms >= 0 && static_cast<uint64_t>(ms) * 1000000u < *leftNs) *leftNs = static_cast<uint64_t>(ms) * 1000000u;
}

// The poll() timeout of one round: the deadline, an ESC to settle, the extras' own deadline,
// a DCD look.
uint64_t roundNs(const WaitSet& set, uint64_t leftNs, uint64_t extrasLeftNs) {
  sooner(&leftNs, keyboardTimeoutMs());
  if (extrasLeftNs < leftNs) leftNs = extrasLeftNs;
  if (set.serial && leftNs > kCarrierCheckNs) leftNs = kCarrierCheckNs;
  return leftNs;
}

// What poll() reported, served; returns the events that came. The extras' readiness goes
// back to the caller's entries.
unsigned serve(const WaitSet& set, unsigned wanted, WaitExtras* extras) {
  unsigned got = 0;
  for (int i = set.extras; i < set.count; ++i) {
    extras->fds[i - set.extras].revents = set.fds[i].revents;
    if (set.fds[i].revents) got |= kEventExtra;
  }
  if (set.key >= 0 && set.fds[set.key].revents) {
    // A terminal that hung up would report itself at once forever: stop watching it.
    if (set.fds[set.key].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      terminalInputLost();
    } else {
      keyboardReadable();
      if (wanted & kEventKey) got |= kEventKey;  // the door reads it itself, right after
      else keyboardPump();
    }
  }
  if (set.wake >= 0 && set.fds[set.wake].revents) {
    signalWakeDrain();
    got |= kEventSignal;
    if (signalEndStatus()) got |= kEventEnd;
    else if (!(wanted & kEventSignal)) consoleRefresh();  // a resize or a continue shows at once
  }
  if (set.lineIn >= 0) {
    short r = set.fds[set.lineIn].revents;
    if ((wanted & kEventLineIn) && r) got |= kEventLineIn;
    if (!(wanted & kEventLineIn) && (r & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
      lineDeviceHangUp();  // the caller is gone even with bytes of theirs still unread
      got |= kEventLineGone;
    }
  }
  if (set.lineOut >= 0 && set.fds[set.lineOut].revents) got |= kEventLineOut;
  return got;
}

// The deadline of a tick count (compared as a signed 32-bit difference); false when passed.
bool tickDeadline(uint32_t untilTick, uint64_t* deadlineNs) {
  uint64_t nowNs = monotonicNs();
  uint64_t nowTick = ticksAtNs(nowNs);
  int ahead = static_cast<int32_t>(untilTick - static_cast<uint32_t>(nowTick));
  if (ahead <= 0) return false;
  *deadlineNs = nsAtTick(nowTick + static_cast<uint64_t>(ahead));
  return true;
}

// The deadline of the extras, UINT64_MAX for none; what they reported before is cleared.
uint64_t extrasDeadline(WaitExtras* extras, uint64_t nowNs) {
  if (!extras) return UINT64_MAX;
  extras->came = false;
  for (int i = 0; i < extras->count; ++i) extras->fds[i].revents = 0;
  return extras->timeoutMs < 0 ? UINT64_MAX : nowNs + static_cast<uint64_t>(extras->timeoutMs) * 1000000u;
}

// At least one poll(), then rounds until the deadline: a deadline already passed still sees
// what is ready. Ready extras, or their deadline, end the wait whatever it waits for.
unsigned waitRounds(unsigned wanted, uint64_t deadlineNs, int lineOutFd, WaitExtras* extras) {
  lineDeviceQuiet(false);
  const uint64_t extrasAt = extrasDeadline(extras, monotonicNs());
  if (extras) wanted |= kEventExtra;
  for (;;) {
    if ((wanted & kEventEnd) && signalEndStatus()) return kEventEnd;
    uint64_t now = monotonicNs();
    WaitSet set;
    build(set, wanted, lineOutFd, extras);
    uint64_t ns = roundNs(set, deadlineNs > now ? deadlineNs - now : 0, extrasAt > now ? extrasAt - now : 0);
    timespec ts{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
    int r = ppoll(set.fds, static_cast<nfds_t>(set.count), &ts, nullptr);
    // Interrupted by a signal: its wake byte is read in the next round.
    if (r < 0 && errno != EINTR) return 0;
    unsigned got = 0;
    if (r == 0) {
      if (set.serial && !lineDeviceCarrier() && (wanted & (kEventLineIn | kEventLineGone)))
        return wanted & (kEventLineIn | kEventLineGone);
      if (keyboardTimeoutMs() == 0) {
        if (wanted & kEventKey) return kEventKey;
        keyboardPump();  // the lone ESC is settled at its moment
      }
    }
    if (r > 0) got = serve(set, wanted, extras);
    if (extras && monotonicNs() >= extrasAt) got |= kEventExtra;
    if (got & wanted) {
      if (extras) extras->came = (got & kEventExtra) != 0;
      // Woken by something else while the line was watched: the door need not read it.
      if ((wanted & kEventLineIn) && !(got & kEventLineIn) && set.lineIn >= 0) lineDeviceQuiet(true);
      return got & wanted;
    }
    if (monotonicNs() >= deadlineNs) return 0;
  }
}

}  // namespace

unsigned waitEvents(unsigned wanted, uint64_t deadlineNs, WaitExtras* extras) {
  return waitRounds(wanted, deadlineNs, -1, extras);
}

bool waitLineRoom(uint32_t untilMs, WaitExtras* extras) {
  int fd = lineDeviceOutFd();
  if (extras) extras->came = false;
  if (fd < 0) return true;  // nothing is left to wait for: the flush finds the line closed
  int32_t leftMs = static_cast<int32_t>(untilMs - millisecondClock());
  uint64_t deadline = monotonicNs() + static_cast<uint64_t>(leftMs > 0 ? leftMs : 0) * 1000000u;
  // A failed side counts as taking output: the flush then finds it gone.
  unsigned got = waitRounds(kEventLineOut | kEventSignal, deadline, fd, extras);
  return (got & kEventLineOut) != 0;
}

void waitForInput(uint32_t untilTick, bool watchLine, WaitExtras* extras) {
  // What the door sent leaves before it waits, and before the sysop's screen is drawn: the
  // caller's echo of a sysop's key is the next system call after the key's read.
  lineDeviceFlush();
  consoleRefresh();
  if (extras) extras->came = false;
  // A hang-up or a request to end: nothing is worth waiting for.
  if (signalEndStatus()) return;
  // Input already taken in (decoded keys, a byte the line holds) never shows on a descriptor.
  if (consoleKeyWaiting()) return;
  bool lineOpen = lineDeviceFd() >= 0;
  if (watchLine && lineOpen && lineDeviceHolding()) return;
  // A line whose carrier is gone would report its hang-up at once forever: the hang-up ends
  // one wait, after that the line is not watched, so that a loop that goes on waiting sleeps.
  bool lineUp = lineOpen && lineDeviceCarrier();
  if (watchLine && lineOpen) {
    bool justLost = !lineUp && !lineLoss.reported;
    // Written only when it changes: while the line stays up its page stays the zero page.
    if (lineLoss.reported == lineUp) lineLoss.reported = !lineUp;
    if (justLost) return;
  }
  uint64_t deadline;
  if (!tickDeadline(untilTick, &deadline)) return;
  // A line left unwatched (a byte waits there on purpose) is still watched for its hang-up
  // alone: a caller who hangs up then is gone at once, not at the door's next byte out.
  unsigned wanted = kEventKey | kEventSignal | kEventEnd;
  if (lineUp) wanted |= watchLine ? kEventLineIn : kEventLineGone;
  unsigned got = waitEvents(wanted, deadline, extras);
  // Takes in what woke us, so that a hang-up counts at once and ends this one wait only.
  if ((got & kEventLineIn) && lineDevicePeek() == -1) lineLoss.reported = !lineDeviceCarrier();
}

// The sysop sees typing as it happens; keys typed meanwhile are read as they arrive, so that
// an ESC and the key after it keep their own moments. A hang-up or a request to end cuts the
// pause short: the door must notice it within the second, whatever it pauses for.
void delayMs(int ms, WaitExtras* extras) {
  lineDeviceFlush();  // typing and pacing: the caller sees each byte when it is due
  consoleRefresh();
  if (extras) extras->came = false;
  if (ms <= 0) return;
  uint64_t deadline = monotonicNs() + static_cast<uint64_t>(ms) * 1000000u;
  // The line only for its hang-up: what the caller sends waits for the door.
  unsigned wanted = kEventEnd | (lineDeviceFd() >= 0 ? kEventLineGone : 0);
  waitEvents(wanted, deadline, extras);
}
