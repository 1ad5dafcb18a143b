// Time as the door knew it from the PC, taken from the monotonic clock: ticks counted from the
// first use, so a run across midnight is charged like any other (the count never restarts).
#include "platform/clock.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/line.h"
#include "console/server.h"
#include "platform/posix/posixconsole.h"
#include "platform/posix/posixline.h"
#include "platform/signals.h"

namespace {

// The PC timer: 1193182 Hz divided by 65536. Exact integer arithmetic on nanoseconds since
// the start, so no rounding adds up over a long run.
constexpr uint64_t kTickNumerator = 1193182;
constexpr uint64_t kTickDenominatorNs = 65536ull * 1000000000ull;

struct ClockOrigin {
  bool started;
  uint64_t originNs;
};
ClockOrigin origin;

// DCD shows only when asked: a serial line is looked at this often during a pause.
constexpr int kCarrierCheckMs = 250;

uint64_t rawMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

tm localNow() {
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  return t;
}

// The time zone is read before main: otherwise the first localtime_r reads it, taking memory
// from the heap, at the first hour check, when paging has begun.
struct ZoneAtStart {
  ZoneAtStart() { tzset(); }
};
ZoneAtStart zoneAtStart;

}  // namespace

uint64_t monotonicNs() {
  uint64_t now = rawMonotonicNs();
  if (!origin.started) {
    origin.started = true;
    origin.originNs = now;
  }
  return now - origin.originNs;
}

uint64_t ticksAtNs(uint64_t ns) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * kTickNumerator / kTickDenominatorNs);
}

uint64_t nsAtTick(uint64_t tick) {
  unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * kTickDenominatorNs;
  return static_cast<uint64_t>((scaled + kTickNumerator - 1) / kTickNumerator);
}

uint32_t millisecondClock() { return static_cast<uint32_t>(monotonicNs() / 1000000ull); }

uint32_t biosTicks() { return static_cast<uint32_t>(ticksAtNs(monotonicNs())); }

// The sysop sees typing as it happens; keys typed meanwhile are read as they arrive, so that
// an ESC and the key after it keep their own moments. A hang-up or a request to end cuts the
// pause short: the door must notice it within the second, whatever it pauses for.
void delayMs(int32_t ms) {
  consoleRefresh();
  lineDeviceFlush();  // typing and pacing: the caller sees each byte when it is due
  if (ms <= 0) return;
  uint64_t deadline = monotonicNs() + static_cast<uint64_t>(ms) * 1000000u;
  for (;;) {
    if (signalEndStatus()) return;
    uint64_t now = monotonicNs();
    if (now >= deadline) return;
    uint64_t left = deadline - now;
    int leftMs = static_cast<int>((left + 999999) / 1000000);

    pollfd fds[3 + kConsolePollMax];
    int count = 0;
    int keyFd = terminalInputFd();
    if (keyFd >= 0) fds[count++] = {keyFd, POLLIN, 0};
    // The line only for its hang-up: what the caller sends waits for the door.
    int lineFd = lineDeviceFd();
    int lineAt = -1;
    bool serial = lineFd >= 0 && lineDeviceIsTerminal();
    if (lineFd >= 0) {
      lineAt = count;
      fds[count++] = {lineFd, POLLRDHUP, 0};
      if (serial && leftMs > kCarrierCheckMs) leftMs = kCarrierCheckMs;
    }
    int wakeFd = signalWakeFd();
    int wakeAt = -1;
    if (wakeFd >= 0) {
      wakeAt = count;
      fds[count++] = {wakeFd, POLLIN, 0};
    }
    const int served = count;  // the console sockets follow
    count += consoleServerPollFds(fds + count, kConsolePollMax);
    if (count == 0) {
      timespec ts{static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
      nanosleep(&ts, nullptr);  // a signal only shortens one round of the loop
      continue;
    }
    if (poll(fds, static_cast<nfds_t>(count), leftMs) <= 0) {
      if (serial && !lineDeviceCarrier()) return;
      continue;
    }
    uint16_t keys[kConsoleKeysPerWait];
  keyboardFeed(keys, consoleServerHandle(fds + served, count - served, keys, kConsoleKeysPerWait));
    if (keyFd >= 0 && fds[0].revents) {
      if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) terminalInputLost();
      else keyboardPump();
    }
    if (wakeAt >= 0 && fds[wakeAt].revents) {
      signalWakeDrain();
      consoleRefresh();  // a resize or a continue shows at once
    }
    if (lineAt >= 0 && (fds[lineAt].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) {
      lineDeviceHangUp();  // the caller is gone even with bytes of theirs still unread
      return;
    }
  }
}

int16_t hourOfDay() { return static_cast<int16_t>(localNow().tm_hour); }

uint32_t calendarSeconds() { return static_cast<uint32_t>(time(nullptr)); }

LocalDateTime localDateTime() {
  tm t = localNow();
  LocalDateTime d;
  d.year = static_cast<int16_t>(t.tm_year + 1900);
  d.month = static_cast<int16_t>(t.tm_mon + 1);
  d.day = static_cast<int16_t>(t.tm_mday);
  d.hour = static_cast<int16_t>(t.tm_hour);
  d.minute = static_cast<int16_t>(t.tm_min);
  d.second = static_cast<int16_t>(t.tm_sec);
  d.weekday = static_cast<int16_t>(t.tm_wday);
  return d;
}
