// Time as the PC's BIOS and DOS gave it to the door.
#pragma once
#include <cstdint>

// The BIOS timer tick count: 1193182 / 65536 ticks a second (about 18.2). Taken from a
// monotonic clock since start, so it never restarts at midnight.
uint32_t biosTicks();
// Milliseconds from a monotonic clock, for pacing output finer than a tick.
uint32_t millisecondClock();
// Pauses for ms (the one wait, watching the line for its hang-up). With extras (platform/wait.h)
// it also ends as soon as one of them is ready or their deadline came (extras->came).
struct WaitExtras;
void delayMs(int ms, WaitExtras* extras = nullptr);
// Local time: the zone is read once, by the first of these, and neither takes anything from
// the heap.
int hourOfDay();              // 0 to 23, local time
uint32_t calendarSeconds();   // seconds since the epoch

struct LocalDateTime {
  int year;         // four digits
  int month;        // 1 to 12
  int day;          // 1 to 31
  int hour, minute, second;
  int weekday;  // 0 Sunday to 6 Saturday
};
LocalDateTime localDateTime();
