// The door's own reader of the time zone against the C library's localtime_r, zone by zone:
// every third hour from 1970 to 2060, each change of offset to the second (the second before,
// at and after it), and far moments past the tables, where the zone's string rules. Zones from
// tzdata, TZ strings as a BBS's environment may hold them, and files that are missing, cut or
// no zone file at all.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/wait/timezone.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kHour = 3600;

std::string describe(const ZoneTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%02d-%02d %02d:%02d:%02d day %d", static_cast<long long>(t.year),
                t.month, t.day, t.hour, t.minute, t.second, t.weekday);
  return text;
}

// The C library's answer, in the reader's terms.
ZoneTime libraryTime(int64_t utc) {
  time_t when = static_cast<time_t>(utc);
  tm t{};
  localtime_r(&when, &t);
  return {t.tm_year + 1900LL, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday};
}

// The offset the C library gives, to find its changes.
int64_t libraryOffset(int64_t utc) {
  time_t when = static_cast<time_t>(utc);
  tm t{};
  localtime_r(&when, &t);
  return t.tm_gmtoff;
}

class TimeZone : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = freshTempDir("zolvara-zone");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    fs::remove_all(dir);
    unsetenv("TZ");
    tzset();
  }

  // Both readers on the zone tz names (nullptr: TZ unset, /etc/localtime).
  static void select(const char* tz) {
    if (tz)
      setenv("TZ", tz, 1);
    else
      unsetenv("TZ");
    tzset();
    zoneSelect(tz);
  }

  // Mismatches at utc, at most a few reported.
  static void expectSame(int64_t utc, int& failures) {
    std::string ours = describe(zoneTimeAt(utc)), theirs = describe(libraryTime(utc));
    if (ours == theirs) return;
    if (++failures <= 5) ADD_FAILURE() << "at " << utc << ": " << ours << ", localtime_r " << theirs;
  }

  // Every third hour from 1970 to 2060 and every change of offset to the second; far moments
  // too, before 1970 only for a file (the C library takes a string's rules of any year before
  // 1970 as those of 1970). The count of changes found, so that a case can say its zone has some.
  static int compareThroughTheYears(bool before1970 = true) {
    constexpr int64_t kStep = 3 * kHour;  // no zone changes and changes back within it
    int failures = 0, changes = 0;
    const int64_t from = 0, to = 2840140800;  // 2060-01-01
    int64_t before = libraryOffset(from);
    for (int64_t t = from; t <= to; t += kStep) {
      expectSame(t, failures);
      int64_t now = libraryOffset(t);
      if (now == before) continue;
      before = now;
      ++changes;
      int64_t low = t - kStep, high = t;  // the change lies in (low, high]
      while (high - low > 1) {
        int64_t mid = low + (high - low) / 2;
        (libraryOffset(mid) == now ? high : low) = mid;
      }
      for (int64_t s = high - 1; s <= high + 1; ++s) expectSame(s, failures);
    }
    const int64_t far[] = {4102444800, 7258118400, 13569465600, 4133894400 + 15552000};
    for (int64_t t : far) expectSame(t, failures);
    // The leap seconds at the ends of 2012's June and 2016 (in a zone that counts them).
    for (int64_t at : {int64_t{1341100800 + 25}, int64_t{1483228800 + 27}})
      for (int64_t t = at - 30; t <= at + 30; ++t) expectSame(t, failures);
    const int64_t early[] = {-2208988800, -1000000000, -1};
    if (before1970)
      for (int64_t t : early) expectSame(t, failures);
    return changes;
  }
};

TEST_F(TimeZone, ZonesOfTzdataReadAsTheCLibraryReadsThem) {
  if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "tzdata is not installed";
  struct Case {
    const char* tz;
    bool changes;  // the zone changes its offset at least once after 1970
  };
  const Case cases[] = {
      {"UTC", false},
      {"Europe/Berlin", true},
      {"America/New_York", true},
      {"Australia/Lord_Howe", true},   // half an hour of DST
      {"Asia/Kathmandu", true},        // +05:45 since 1986
      {"America/Sao_Paulo", true},     // DST given up in 2019
      {"Pacific/Apia", true},          // the day skipped at the end of 2011
      {"Europe/Dublin", true},         // DST below standard time in the later block
      {"America/St_Johns", true},      // -03:30
      {"Africa/Casablanca", true},     // changes listed far ahead
      {"Antarctica/Troll", true},      // two hours of DST
      {":Asia/Tokyo", false},          // the leading colon dropped
      {"/usr/share/zoneinfo/Australia/Sydney", true},
      {"right/Europe/Berlin", true},   // leap seconds counted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    if (c.tz[0] != '/' && c.tz[0] != ':' && !fs::exists(std::string("/usr/share/zoneinfo/") + c.tz)) {
      std::printf("no %s in tzdata here, not compared\n", c.tz);
      continue;
    }
    select(c.tz);
    int changes = compareThroughTheYears();
    if (c.changes) {
      EXPECT_GT(changes, 0) << "the zone was read as one without changes";
    }
  }
}

TEST_F(TimeZone, TzStringsAndTheirRules) {
  struct Case {
    const char* tz;
    bool changes;
  };
  const Case cases[] = {
      {"EST5EDT,M3.2.0,M11.1.0", true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", true},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", true},       // southern: DST across the new year
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},  // times before midnight
      {"<+0545>-5:45", false},
      {"AAA3BBB,J60/25,J300", true},               // Julian days, a time past midnight
      {"XXX-3YYY-4,0/0,300/1:30:15", true},        // zero-based days
      // DST all year: the C library takes the rules of the year in UTC, which gives the first
      // five hours of each year (UTC) standard time, and so does the door.
      {"EST5EDT,0/0,J365/25", true},
      {"IST-5:30", false},
      {"UTC0", false},
      {"", false},                                  // UTC
      {"garbage", false},                           // no offset: UTC
      {"AB5", false},                               // a name too short: UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    select(c.tz);
    EXPECT_EQ(compareThroughTheYears(false) > 0, c.changes);
  }
}

// /etc/localtime when TZ is unset; files that are missing, cut short or no zone file: UTC, as
// the C library has it; a file of the first version alone (no string) keeps its last offset.
TEST_F(TimeZone, TheSystemZoneAndBrokenFiles) {
  select(nullptr);
  compareThroughTheYears();

  if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "tzdata is not installed";
  std::string berlin = filebytes::readFile("/usr/share/zoneinfo/Europe/Berlin");
  ASSERT_GT(berlin.size(), 44u);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"cut-in-header", berlin.substr(0, 30)},
      {"cut-in-first-block", berlin.substr(0, 200)},
      {"cut-in-second-block", berlin.substr(0, berlin.size() - 200)},
      {"not-a-zone", std::string(2000, 'x')},
      {"empty", ""},
      {"first-version-only", berlin.substr(0, 4) + std::string(1, '\0') + berlin.substr(5)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    filebytes::writeFile(dir / name, bytes);
    select((dir / name).c_str());
    compareThroughTheYears();
  }
  SCOPED_TRACE("missing");
  select((dir / "missing").c_str());
  compareThroughTheYears();
  EXPECT_EQ(describe(zoneTimeAt(86400 + 3723)), "1970-01-02 01:02:03 day 5");
}

}  // namespace
