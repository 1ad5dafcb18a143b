// Drop files as real BBS packages write them, read into the session record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "door/startup/dropfile.h"
#include "harness.h"
#include "short_dropfile.h"
#include "tests/support/casename.h"
#include "tests/support/filebytes.h"

namespace {

std::string fixture(const char* name) { return std::string(ZOLVARA_TEST_DATA) + "/dorinfo/" + name; }

struct DropCase {
  const char* file;
  const char* bbs;
  const char* sysopFirst;
  const char* sysopFull;
  const char* userFirst;
  const char* userFull;
  const char* location;
  int baud;
  int term, security, timeLeft;
  bool local;
  int portAfterOpen;
};

const DropCase kCases[] = {
    {"local-com0.def", "Prime Time BBS", "Jane", "Jane Doe", "Jane", "Jane Doe", "Local console", 0, 1, 255,
     1440, true, 0},
    {"upper-remote-crlf.def", "PRIME TIME BBS", "JANE", "JANE DOE", "JOHN", "JOHN SMITH", "SPRINGFIELD, IL",
     38400, 1, 10, 60, false, 0},
    {"upper-remote-lf-13.def", "PRIME TIME BBS", "JANE", "JANE DOE", "JOHN", "JOHN SMITH", "SPRINGFIELD, IL",
     38400, 1, 10, 60, false, 0},
    {"bare-rate.def", "Retro Hub", "sysop", "sysop", "alice", "alice", "Somewhere", 57600, 1, 20,
     546, false, 0},
    // An empty last-name line: the name reads once, with no blank after it.
    {"fullname-alias.def", "Night Owl", "Jane Doe", "Jane Doe", "NIGHTCRAWLER", "NIGHTCRAWLER", "", 115200,
     1, 50, 45, false, 1},
    // Both name lines the same: the name once. Graphics 2 is AVATAR, as DORINFO1.DEF defines
    // it, also from hosts that mean ANSI by it (--term=ansi sets that right).
    {"rbbs-graphics2-same-names.def", "zOLVARA Test Board", "alice", "alice", "johnsmith", "johnsmith", "",
     57600, 2, 30, 546, false, 0},
    {"fullname-line2-lower.def", "Harbor Light BBS", "Marta Kovacs", "Marta Kovacs", "MARTA", "MARTA",
     "Tidewater, VA", 38400, 1, 255, 253, false, 0},
    {"avatar-nofinal.def", "Fido Point", "JANE", "JANE DOE", "BOB", "BOB O'NEIL-SMITH", "K\xd6LN", 9600, 2, 100,
     -5, false, 0},
    // The rate line starts with a blank and the graphics line holds a NUL: both read as 0.
    {"nul-graphics.def", "Lora Style", "JANE", "JANE DOE", "ED", "ED NORTON", "BROOKLYN", 0, 0, 5, 30, false,
     0},
    // Synchronet 3.22a for a door on Standard I/O: LF line ends, COM1.
    {"lf-uppercase-synchronet.def", "TRIAL BBS", "ADA", "ADA SYSOP", "BOB", "BOB CALLER", "M", 38400, 1, 50,
     239, false, 0},
    // CP437 bytes pass through; a 45-character city is cut to 35.
    {"cp437-long.def", "The \x8e" "BER BBS", "J\x99RG", "J\x99RG M\x9aLLER", "\x99ZG\x9aR", "\x99ZG\x9aR \x8eRIK",
     "A TOWN WITH A VERY LONG NAME INDEED", 14400, 1, 10, 60, false, 0},
    // 99999 minutes would wrap to a negative allowance: it is held at 32767.
    {"big-minutes.def", "Prime Time BBS", "JANE", "JANE DOE", "JOHN", "JOHN SMITH", "TOWN", 38400, 1, 10,
     32767, false, 0},
    // Line 1 is 90 characters: its rest becomes line 2 and every later field shifts by one.
    // "DOE" is then the port line, too short for its digit, so the door does not go local.
    {"long-line.def", "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "XXXXXXXXXXX", "XXXXXXXXXXX JANE", "0", "0 JOHN",
     "SMITH", 0, 0, 1, 10, false, 207},
};

class DropFileTest : public ::testing::TestWithParam<DropCase> {
 protected:
  void SetUp() override { resetDoor(); }
};

TEST_P(DropFileTest, ReadsEveryField) {
  const DropCase& c = GetParam();
  testSetTicks(4321);
  readDropFile(fixture(c.file).c_str());
  EXPECT_STREQ(session.bbsName, c.bbs);
  EXPECT_STREQ(session.sysopFirstName, c.sysopFirst);
  EXPECT_STREQ(session.sysopFullName, c.sysopFull);
  EXPECT_STREQ(session.userFirstName, c.userFirst);
  EXPECT_STREQ(session.userFullName, c.userFull);
  EXPECT_STREQ(session.userLocation, c.location);
  EXPECT_EQ(session.baudRate, c.baud);
  EXPECT_EQ(static_cast<int>(session.termMode), c.term);
  EXPECT_EQ(session.securityLevel, c.security);
  EXPECT_EQ(session.timeLeft, c.timeLeft);
  EXPECT_EQ(session.minutesUsed, 0);
  EXPECT_EQ(session.inactivityLeft, 5);
  EXPECT_EQ(session.tickMark, 4321u);
  EXPECT_EQ(line.localMode, c.local);
  EXPECT_EQ(testLineIsOpen(), !c.local);
  if (!c.local) {
    EXPECT_EQ(line.port, c.portAfterOpen);
    EXPECT_TRUE(line.opened);
  } else {
    EXPECT_FALSE(line.opened);
  }
}

INSTANTIATE_TEST_SUITE_P(RealWorld, DropFileTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DropCase>& info) {
                           return caseName(info.param.file);
                         });

std::string writeTemp(const char* name, const std::string& bytes) {
  std::string path = ::testing::TempDir() + name;
  filebytes::writeFile(path, bytes);
  return path;
}

// A file with fewer than its 12 lines starts no session (an empty one would be a local
// session with blank fields): status 2, and stderr says which line is missing.
TEST(DropFileLines, ShortFilesEndTheRunWithStatus2) {
  const std::string full = "B\nS\nO\nCOM1\n2400\n0\nU\nL\nC\n1\n1\n1\n";
  struct {
    std::string bytes;
    const char* said;
  } cases[] = {
      {"", "has 0 of the 12 lines of DORINFO1.DEF: line 1 (the BBS's name) and after are missing"},
      {"B\nS\nO\n", "has 3 of the 12 lines of DORINFO1.DEF: line 4 (the caller's port)"},
      {filebytes::readFile(fixture("short-8-lines.def")), "has 8 of the 12 lines of DORINFO1.DEF: line 9"},
      {full.substr(0, full.size() - 2), "has 11 of the 12 lines of DORINFO1.DEF: line 12 (the minutes left)"},
  };
  for (auto& c : cases) expectShortDropFile(writeTemp("short.def", c.bytes), c.said);
  // Twelve lines, the last without its line end, are whole.
  resetDoor();
  readDropFile(writeTemp("whole.def", full.substr(0, full.size() - 1)).c_str());
  EXPECT_TRUE(testLineIsOpen());
}

TEST(DropFileLines, CrLfReadsLikeLf) {
  const char* lf = "B\nSY\nOP\nCOM0\n2400\n0\nAL\nX\nHERE\n2\n7\n30\n";
  std::string crlf;
  for (const char* p = lf; *p; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  resetDoor();
  readDropFile(writeTemp("lf.def", lf).c_str());
  SessionInfo a = session;
  resetDoor();
  readDropFile(writeTemp("crlf.def", crlf).c_str());
  EXPECT_EQ(0, std::memcmp(&a, &session, sizeof a));
  EXPECT_STREQ(session.userLocation, "HERE");
}

TEST(DropFileLines, NumbersAndRates) {
  struct {
    const char* rate;
    const char* number;
    int baud;
    int security;
  } cases[] = {
      {"38400 BAUD,N,8,1", "   12", 38400, 12},
      {"2400,N,8,1", "+7", 2400, 7},
      {" 2400", "-3", 0, -3},
      {"115200", "65537", 115200, 1},    // the rate as written; the security's low 16 bits
      {"57600", "0", 57600, 0},
      {"-300", "0", 0, 0},               // a rate is never negative
      {"99999999999", "0", INT32_MAX, 0},
      {"9600\xb3", "4294967306", 9600, 10},  // a high byte ends the rate; 32-bit wrap
      {"", "x5", 0, 0},
  };
  for (auto& c : cases) {
    resetDoor();
    std::string text = std::string("B\nS\nO\nCOM0\n") + c.rate + "\n0\nU\nL\nC\n1\n" + c.number + "\n9\n";
    readDropFile(writeTemp("n.def", text).c_str());
    EXPECT_EQ(session.baudRate, c.baud) << c.rate;
    EXPECT_EQ(session.securityLevel, c.security) << c.number;
  }
}

TEST(DropFileLines, FullNamesAreCutTo35) {
  resetDoor();
  std::string first(30, 'A'), last(20, 'B');
  readDropFile(writeTemp("names.def", "B\n" + first + "\n" + last + "\nCOM0\n0\n0\n" + first + "\n" + last +
                                          "\nC\n1\n1\n1\n")
                   .c_str());
  std::string full = first + " " + last.substr(0, 4);
  EXPECT_EQ(std::string(session.sysopFullName), full);
  EXPECT_EQ(std::string(session.userFullName), full);
  EXPECT_EQ(std::string(session.userFirstName), first);
}

TEST(DropFileLines, PortDigitModulo256) {
  struct {
    const char* line;
    bool local;
    int port;
  } cases[] = {{"COM0", true, 0}, {"COM2", false, 1}, {"COM9", false, 8}, {"COMA", false, 16},
               {"COM", false, 207}, {"", false, 207}};
  for (auto& c : cases) {
    resetDoor();
    readDropFile(writeTemp("p.def", std::string("B\nS\nO\n") + c.line + "\n0\n0\nU\nL\nC\n1\n1\n1\n").c_str());
    EXPECT_EQ(line.localMode, c.local) << c.line;
    EXPECT_EQ(line.port, c.port) << c.line;
  }
}

// Hosts with one name field write it on both name lines or leave the second empty.
TEST(DropFileLines, NamesAsHostsWriteThem) {
  struct {
    const char* first;
    const char* last;
    const char* full;
  } cases[] = {
      {"JOHN", "SMITH", "JOHN SMITH"},
      {"johnsmith", "johnsmith", "johnsmith"},
      {"johnsmith", "JohnSmith", "johnsmith"},  // the same name in another case
      {"Marta Kovacs", "", "Marta Kovacs"},
      {"Marta Kovacs", "   ", "Marta Kovacs"},  // blanks only
      {"Lee", " Lee", "Lee  Lee"},             // not the same text: joined as written
      {"", "", ""},
      {"", "Smith", " Smith"},
  };
  for (auto& c : cases) {
    resetDoor();
    std::string text = std::string("B\n") + c.first + "\n" + c.last + "\nCOM0\n0\n0\n" + c.first + "\n" +
                       c.last + "\nC\n1\n1\n1\n";
    readDropFile(writeTemp("names2.def", text).c_str());
    EXPECT_STREQ(session.sysopFirstName, c.first) << c.last;
    EXPECT_STREQ(session.sysopFullName, c.full) << c.last;
    EXPECT_STREQ(session.userFirstName, c.first) << c.last;
    EXPECT_STREQ(session.userFullName, c.full) << c.last;
  }
}

// The node as BBSes name the drop file of each node; any other name leaves node 1.
TEST(DropFileNode, FromTheFileName) {
  struct {
    const char* name;
    int node;
  } cases[] = {
      {"DORINFO1.DEF", 1},  {"dorinfo1.def", 1}, {"DORINFO9.DEF", 9},  {"DORINFO0.DEF", 10},
      {"DORINFOa.DEF", 11}, {"DORINFOA.DEF", 11}, {"DORINFOb.def", 12}, {"DorInfoZ.Def", 36},
      {"DORINFO.DEF", 1},   {"DORINFO10.DEF", 1}, {"DORINFO#.DEF", 1},  {"DORINFO1.DEFX", 1},
      {"XDORINFO1.DEF", 1}, {"CALLER.DEF", 1},
  };
  std::string dir = ::testing::TempDir() + "zolvara-nodes/";
  mkdir(dir.c_str(), 0755);
  for (auto& c : cases) {
    resetDoor();
    std::string path = dir + c.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fputs("B\nS\nO\nCOM0\n0\n0\nU\nL\nC\n1\n1\n1\n", f);
    std::fclose(f);
    readDropFile(path.c_str());
    EXPECT_EQ(session.node, c.node) << c.name;
    EXPECT_EQ(nodeFromDropName(c.name), c.node == 1 && std::strcmp(c.name, "DORINFO1.DEF") != 0 &&
                                                    std::strcmp(c.name, "dorinfo1.def") != 0
                                            ? 0
                                            : c.node)
        << c.name;
    std::remove(path.c_str());
  }
  EXPECT_EQ(nodeFromDropName("/bbs/node3/DORINFO3.DEF"), 3);
  EXPECT_EQ(nodeFromDropName("/bbs/DORINFO3.DEF/DORINFO.DEF"), 0);
}

// A host that writes lower-case dorinfo1.def is found under the name the door looks for.
TEST(DropFileNode, LowerCaseFileFoundByTheUsualName) {
  resetDoor();
  std::string dir = ::testing::TempDir() + "zolvara-lower/";
  mkdir(dir.c_str(), 0755);
  std::string bytes;
  {
    FILE* f = std::fopen(fixture("fullname-line2-lower.def").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    bytes.assign(buf, n);
  }
  std::string lower = dir + "dorinfo1.def";
  FILE* f = std::fopen(lower.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  readDropFile((dir + "DORINFO1.DEF").c_str());
  EXPECT_STREQ(session.sysopFullName, "Marta Kovacs");
  EXPECT_STREQ(session.userFullName, "MARTA");
  EXPECT_EQ(session.node, 1);
  std::remove(lower.c_str());
}

TEST(ProperCase, WordsSeparatedOnlyByBlanks) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"JOHN SMITH", "John Smith"},     {"o'neil-SMITH", "O'neil-smith"}, {"  two  blanks ", "  Two  Blanks "},
      {"tab\tsep", "Tab\tsep"},         {"\x99ZG\x9aR", "\x99zg\x9ar"},   {"", ""},
      {"springfield, il", "Springfield, Il"},
  };
  for (auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    properCase(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
