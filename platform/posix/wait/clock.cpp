// Time as the door knew it from the PC, taken from the monotonic clock: ticks counted from the
// first use, so a run across midnight is charged like any other (the count never restarts).
#include "platform/clock.h"

#include <time.h>

#include "base/gathered.h"
#include "platform/posix/terminal/posixconsole.h"
#include "platform/posix/wait/timezone.h"

namespace {

// The PC timer: 1193182 Hz divided by 65536. Exact integer arithmetic on nanoseconds since
// the start, so no rounding adds up over a long run.
constexpr uint64_t kTickNumerator = 1193182;
constexpr uint64_t kTickDenominatorNs = 65536ull * 1000000000ull;

struct ClockOrigin {
  bool started;
  uint64_t originNs;
};
GATHERED ClockOrigin origin;

uint64_t rawMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

ZoneTime localNow() { return zoneTimeAt(time(nullptr)); }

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

int hourOfDay() { return localNow().hour; }

uint32_t calendarSeconds() { return static_cast<uint32_t>(time(nullptr)); }

LocalDateTime localDateTime() {
  ZoneTime t = localNow();
  LocalDateTime d;
  d.year = static_cast<int>(t.year);
  d.month = t.month;
  d.day = t.day;
  d.hour = t.hour;
  d.minute = t.minute;
  d.second = t.second;
  d.weekday = t.weekday;
  return d;
}
