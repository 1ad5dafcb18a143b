// The local time zone as the system describes it, read by the door itself: a TZif file
// (versions 1 to 3; /etc/localtime, or the one $TZ names) with the POSIX TZ string at its end
// for the times past its table, or $TZ as such a string; UTC when there is none. The file is
// read once, with one open, one read and one close, into a fixed buffer: nothing from the
// heap, and nothing read again afterwards.
#pragma once
#include <cstdint>

// A moment as the local clock shows it.
struct ZoneTime {
  int64_t year;
  int month;    // 1 to 12
  int day;      // 1 to 31
  int hour, minute;
  int second;   // 0 to 60 (60 in an inserted leap second)
  int weekday;  // 0 Sunday to 6 Saturday
};

// Takes the zone tz names, as $TZ would: nullptr for /etc/localtime, "" for UTC, a file (a
// path, or a name under $TZDIR or /usr/share/zoneinfo; a leading ':' is dropped), else a POSIX
// TZ string. What is neither, or a file that is no TZif, is UTC.
void zoneSelect(const char* tz);

// utc (seconds since the epoch) in the zone selected; the first call selects the one $TZ names.
ZoneTime zoneTimeAt(int64_t utc);
