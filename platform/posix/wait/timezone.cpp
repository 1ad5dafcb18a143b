// The local time zone, read by the door itself. The C library's reader takes its tables from
// the heap on the first local time and reads the file in seven calls; this one reads it in
// three, into a fixed buffer, when the first local time is asked for, and never again.
// Where the C library reads a zone its own way, this reader does the same, so that the hour
// and the date are the ones localtime_r gives: before the table's first change the first
// standard type holds, a table without changes ignores its string, a string's rules are those
// of the year in UTC. A DST name without rules takes the United States' rules of today (the C
// library takes the history of its posixrules file then, where there is one).
#include "platform/posix/wait/timezone.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/gathered.h"

namespace {

constexpr int64_t kDaySeconds = 86400;
constexpr int64_t kHour = 3600;
constexpr size_t kFileMax = 64 * 1024;  // the largest zone files hold 4 kB
constexpr size_t kHeader = 44;
constexpr char kSystemZone[] = "/etc/localtime";
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";

// The day of a change in a POSIX TZ string: Jn (1 to 365, no February 29), n (0 to 365) or
// Mm.w.d (day d, 0 Sunday, of week w, 5 the last, of month m).
struct Change {
  char kind;  // 'J', 'N' or 'M'
  int day, week, month;
  int64_t seconds;  // local time of day of the change, -167 to 167 hours
};

// A POSIX TZ string: offsets in seconds east of UTC; without DST both are the standard one.
struct Rule {
  int64_t standardEast;
  int64_t daylightEast;
  Change start, end;
};

// The data block of a TZif file in use: where its parts begin in the file's bytes.
struct Table {
  int timeSize;  // 4 in a version 1 block, 8 in the later one
  uint32_t changes, types, leaps;
  size_t times, indices, typeRecords, leapRecords;
};

struct Zone {
  bool selected;
  bool fromFile;
  bool hasRule;  // the file's string for times past its table, or the zone's own string
  Table table;
  Rule rule;
  size_t length;
  unsigned char bytes[kFileMax];  // last: only the pages the file fills are ever written
};
APART Zone zone;

int64_t bigEndian(const unsigned char* p, int size) {
  uint64_t v = 0;
  for (int i = 0; i < size; ++i) v = v << 8 | p[i];
  if (size == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
  return static_cast<int64_t>(v);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, ZoneTime& t) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = yoe + era * 400 + (t.month <= 2);
}

bool leapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int weekdayOf(int64_t days) { return static_cast<int>(((days % 7) + 11) % 7); }  // 1970-01-01 a Thursday

// --- The POSIX TZ string ---

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Three letters or more, or <...> of three or more letters, digits, '+' and '-'.
bool skipName(const char*& p) {
  const char* s = p;
  while (isLetter(*s)) ++s;
  if (s - p >= 3) {
    p = s;
    return true;
  }
  if (*p != '<') return false;
  for (s = p + 1; isLetter(*s) || isDigit(*s) || *s == '+' || *s == '-'; ++s) {
  }
  if (*s != '>' || s - p - 1 < 3) return false;
  p = s + 1;
  return true;
}

bool readNumber(const char*& p, int64_t& n) {
  if (!isDigit(*p)) return false;
  n = 0;
  for (; isDigit(*p); ++p)
    if (n < 1000000) n = n * 10 + (*p - '0');
  return true;
}

// hh[:mm[:ss]]; false when there is not even the hour. Each part is capped as given.
bool readClock(const char*& p, int64_t& seconds, int64_t hourCap, int64_t partCap) {
  int64_t h, m = 0, s = 0;
  if (!readNumber(p, h)) return false;
  const char* q = p;
  if (*q == ':' && (++q, readNumber(q, m))) {
    p = q;
    if (*q == ':' && (++q, readNumber(q, s))) p = q;
  }
  if (h > hourCap) h = hourCap;
  if (m > partCap) m = partCap;
  if (s > partCap) s = partCap;
  seconds = h * kHour + m * 60 + s;
  return true;
}

// [+|-]hh[:mm[:ss]] west of UTC, given back east of it.
bool readOffset(const char*& p, int64_t& east) {
  const char* q = p;
  bool west = *q != '-';
  if (*q == '+' || *q == '-') ++q;
  int64_t seconds;
  if (!readClock(q, seconds, 24, 59)) return false;
  east = west ? -seconds : seconds;
  p = q;
  return true;
}

bool readDay(const char*& p, Change& c) {
  int64_t a, b, d;
  if (*p == 'J') {
    ++p;
    if (!readNumber(p, a) || a < 1 || a > 365) return false;
    c = {'J', static_cast<int>(a), 0, 0, 0};
  } else if (isDigit(*p)) {
    if (!readNumber(p, a) || a > 365) return false;
    c = {'N', static_cast<int>(a), 0, 0, 0};
  } else if (*p == 'M') {
    ++p;
    if (!readNumber(p, a) || *p++ != '.' || !readNumber(p, b) || *p++ != '.' || !readNumber(p, d))
      return false;
    if (a < 1 || a > 12 || b < 1 || b > 5 || d > 6) return false;
    c = {'M', static_cast<int>(d), static_cast<int>(b), static_cast<int>(a), 0};
  } else {
    return false;
  }
  return true;
}

// ,date[/time]: a missing date is the United States' rule (the second Sunday of March, the
// first of November), a missing time 02:00.
bool readChange(const char*& p, Change& c, bool start) {
  if (*p == ',') ++p;
  if (*p == 0)
    c = {'M', 0, start ? 2 : 1, start ? 3 : 11, 0};
  else if (!readDay(p, c))
    return false;
  c.seconds = 2 * kHour;
  if (*p != 0 && *p != '/' && *p != ',') return false;
  if (*p != '/') return true;
  ++p;
  if (*p == 0) return false;
  bool negative = *p == '-';
  p += negative;
  int64_t seconds;
  if (readClock(p, seconds, 1000000, 1000000)) c.seconds = negative ? -seconds : seconds;
  return true;
}

// What the string cannot say is UTC; rules it cannot read keep standard time all year.
Rule parseRule(const char* text) {
  Rule r{};
  const char* p = text;
  if (!skipName(p) || !readOffset(p, r.standardEast)) return Rule{};
  r.daylightEast = r.standardEast;
  if (!skipName(p)) return r;
  if (!readOffset(p, r.daylightEast)) r.daylightEast = r.standardEast + kHour;
  Change start{}, end{};
  if (readChange(p, start, true) && readChange(p, end, false)) {
    r.start = start;
    r.end = end;
  } else {
    r.daylightEast = r.standardEast;
  }
  return r;
}

// The moment (UTC) of a change in a year, from the local time of the offset then in force.
int64_t changeAt(const Change& c, int64_t year, int64_t eastBefore) {
  int64_t day = daysFromCivil(year, 1, 1);
  if (c.kind == 'J') {
    day += c.day - 1 + (c.day >= 60 && leapYear(year));
  } else if (c.kind == 'N') {
    day += c.day;
  } else {
    static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int64_t first = daysFromCivil(year, c.month, 1);
    const int length = kMonthDays[c.month - 1] + (c.month == 2 && leapYear(year));
    int64_t d = (c.day - weekdayOf(first) + 7) % 7;
    for (int w = 1; w < c.week && d + 7 < length; ++w) d += 7;
    day = first + d;
  }
  return day * kDaySeconds + c.seconds - eastBefore;
}

// The offset east in force at utc under a rule, the changes taken in utc's year (UTC).
int64_t ruleOffset(const Rule& r, int64_t utc) {
  if (r.daylightEast == r.standardEast) return r.standardEast;
  ZoneTime t;
  int64_t days = utc / kDaySeconds - (utc % kDaySeconds < 0);
  civilFromDays(days, t);
  const int64_t start = changeAt(r.start, t.year, r.standardEast);
  const int64_t end = changeAt(r.end, t.year, r.daylightEast);
  const bool daylight = start > end ? (utc < end || utc >= start) : (utc >= start && utc < end);
  return daylight ? r.daylightEast : r.standardEast;
}

// --- The TZif file ---

// The block at `at`: its counts from the header, the parts placed; false when it does not fit.
bool placeBlock(size_t at, int timeSize, Table& t) {
  if (at + kHeader > zone.length) return false;
  const unsigned char* h = zone.bytes + at;
  if (std::memcmp(h, "TZif", 4) != 0) return false;
  uint32_t count[6];  // isut, isstd, leap, time, type, char
  for (int i = 0; i < 6; ++i) count[i] = static_cast<uint32_t>(bigEndian(h + 20 + 4 * i, 4));
  t.timeSize = timeSize;
  t.leaps = count[2];
  t.changes = count[3];
  t.types = count[4];
  if (t.types == 0 || t.types > 256 || count[0] > t.types || count[1] > t.types)
    return false;
  t.times = at + kHeader;
  t.indices = t.times + uint64_t{t.changes} * timeSize;
  t.typeRecords = t.indices + t.changes;
  t.leapRecords = t.typeRecords + uint64_t{t.types} * 6 + count[5];
  const uint64_t end = t.leapRecords + uint64_t{t.leaps} * (timeSize + 4) + count[0] + count[1];
  if (end > zone.length) return false;
  for (uint32_t i = 0; i < t.changes; ++i)
    if (zone.bytes[t.indices + i] >= t.types) return false;
  return true;
}

size_t blockEnd(const Table& t) {
  const unsigned char* h = zone.bytes + t.times - kHeader;
  uint32_t isut = static_cast<uint32_t>(bigEndian(h + 20, 4));
  uint32_t isstd = static_cast<uint32_t>(bigEndian(h + 24, 4));
  return t.leapRecords + uint64_t{t.leaps} * (t.timeSize + 4) + isstd + isut;
}

// The string between the newlines after the second block; an empty one is none.
void readFooter(size_t at) {
  char text[128];
  if (at >= zone.length || zone.bytes[at] != '\n') return;
  size_t n = 0;
  for (size_t i = at + 1; i < zone.length && zone.bytes[i] != '\n'; ++i) {
    if (n + 1 >= sizeof text) return;
    text[n++] = static_cast<char>(zone.bytes[i]);
  }
  if (n == 0 || at + 1 + n >= zone.length) return;
  text[n] = 0;
  zone.rule = parseRule(text);
  zone.hasRule = true;
}

// Version 2 and later: the 64-bit block after the 32-bit one, with the string after it; a
// file whose later block is cut is refused whole, as the C library refuses it.
bool parseFile() {
  Table first;
  if (!placeBlock(0, 4, first)) return false;
  zone.table = first;
  if (zone.bytes[4] == 0) return true;
  Table later;
  if (!placeBlock(blockEnd(first), 8, later)) return false;
  zone.table = later;
  readFooter(blockEnd(later));
  return true;
}

bool readFile(const char* path) {
  int fd;
  do fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ssize_t n;
  do n = read(fd, zone.bytes, sizeof zone.bytes);
  while (n < 0 && errno == EINTR);
  close(fd);
  zone.length = n > 0 ? static_cast<size_t>(n) : 0;
  return parseFile();
}

bool readNamedFile(const char* name) {
  if (name[0] == '/') return readFile(name);
  const char* dir = std::getenv("TZDIR");
  if (dir == nullptr || dir[0] == 0) dir = kZoneDirectory;
  char path[1024];
  size_t dirLength = std::strlen(dir), nameLength = std::strlen(name);
  if (dirLength + 1 + nameLength >= sizeof path) return false;
  std::memcpy(path, dir, dirLength);
  path[dirLength] = '/';
  std::memcpy(path + dirLength + 1, name, nameLength + 1);
  return readFile(path);
}

int64_t typeOffset(uint32_t type) {
  return bigEndian(zone.bytes + zone.table.typeRecords + 6 * size_t{type}, 4);
}

bool typeIsDaylight(uint32_t type) { return zone.bytes[zone.table.typeRecords + 6 * size_t{type} + 4] != 0; }

int64_t changeTime(uint32_t i) {
  return bigEndian(zone.bytes + zone.table.times + size_t{i} * zone.table.timeSize, zone.table.timeSize);
}

// The offset east at utc by the table, or by its string past the table's last change.
int64_t fileOffset(int64_t utc) {
  const Table& t = zone.table;
  if (t.changes == 0 || utc < changeTime(0)) {
    uint32_t type = 0;
    while (type < t.types && typeIsDaylight(type)) ++type;
    return typeOffset(type == t.types ? 0 : type);
  }
  if (utc >= changeTime(t.changes - 1) && zone.hasRule) return ruleOffset(zone.rule, utc);
  uint32_t low = 0, high = t.changes;  // the last change at or before utc
  while (high - low > 1) {
    uint32_t mid = low + (high - low) / 2;
    if (changeTime(mid) <= utc)
      low = mid;
    else
      high = mid;
  }
  return typeOffset(zone.bytes[t.indices + low]);
}

// Leap seconds the table counts up to utc; inserted is 1 when utc is an inserted one.
int64_t leapCorrection(int64_t utc, int& inserted) {
  const Table& t = zone.table;
  const size_t record = t.timeSize + 4;
  inserted = 0;
  for (uint32_t i = t.leaps; i-- > 0;) {
    const unsigned char* p = zone.bytes + t.leapRecords + i * record;
    int64_t at = bigEndian(p, t.timeSize);
    if (utc < at) continue;
    int64_t correction = bigEndian(p + t.timeSize, 4);
    int64_t before = i > 0 ? bigEndian(p - record + t.timeSize, 4) : 0;
    if (utc == at && correction > before) inserted = 1;
    return correction;
  }
  return 0;
}

}  // namespace

void zoneSelect(const char* tz) {
  zone.selected = true;
  zone.fromFile = false;
  zone.hasRule = false;
  zone.rule = Rule{};
  zone.length = 0;
  if (tz == nullptr) {
    zone.fromFile = readFile(kSystemZone);
    return;
  }
  if (tz[0] == ':') ++tz;
  if (tz[0] == 0) return;
  zone.fromFile = readNamedFile(tz);
  if (zone.fromFile) return;
  zone.rule = parseRule(tz);
  zone.hasRule = true;
}

ZoneTime zoneTimeAt(int64_t utc) {
  if (!zone.selected) zoneSelect(std::getenv("TZ"));
  int inserted = 0;
  int64_t east = 0;
  if (zone.fromFile)
    east = fileOffset(utc) - leapCorrection(utc, inserted);
  else if (zone.hasRule)
    east = ruleOffset(zone.rule, utc);
  const int64_t local = utc + east;
  int64_t days = local / kDaySeconds, seconds = local % kDaySeconds;
  if (seconds < 0) seconds += kDaySeconds, --days;
  ZoneTime t;
  civilFromDays(days, t);
  t.hour = static_cast<int>(seconds / kHour);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60) + inserted;
  t.weekday = weekdayOf(days);
  return t;
}
