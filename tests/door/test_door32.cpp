// DOOR32.SYS as BBS packages write it, read into the session record and the line to open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/startup/dropfile.h"
#include "harness.h"
#include "short_dropfile.h"
#include "tests/support/casename.h"
#include "tests/support/filebytes.h"

namespace {

// The bytes under the given name in a directory of their own: the name makes it DOOR32.SYS.
std::string placeAs(const std::string& bytes, const char* name) {
  // One directory a process: ctest runs every case as a process of its own, side by side.
  std::string dir = ::testing::TempDir() + "zolvara-door32-" + std::to_string(getpid()) + "/";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + name;
  filebytes::writeFile(path, bytes);
  return path;
}

std::string placeFixture(const char* fixture, const char* name) {
  return placeAs(filebytes::readFile(std::string(ZOLVARA_TEST_DATA) + "/door32/" + fixture), name);
}

struct Door32Case {
  const char* file;
  const char* asName;  // the name the host gave the file
  const char* bbs;
  const char* userFirst;
  const char* userFull;
  int baud;
  int term, security, timeLeft, node;
  bool local;
  const char* spec;  // the line opened; nullptr in local mode
};

const Door32Case kCases[] = {
    // LF line ends; RIP reads as ANSI; a two-digit node.
    {"lf-rip-node12.sys", "door32.sys", "Harbor Light BBS", "Anna", "Anna", 57600, 1, 10, 30, 12, false,
     "telnet:5"},
    // Comm type 0: the sysop at the console, no line.
    {"local.sys", "DOOR32.SYS", "Harbor Light BBS", "Sysop", "Sysop", 0, 1, 255, 1440, 1, true, nullptr},
    // Maximum graphics reads as ANSI; the node line has no line end.
    {"no-final-eol-maxgfx.sys", "Door32.Sys", "Harbor Light BBS", "Paddy", "Paddy", 115200, 1, 10, 30, 7,
     false, "telnet:6"},
    {"serial-avatar.sys", "door32.SYS", "Harbor Light BBS", "Dennis", "Dennis", 19200, 2, 20, 45, 4, false,
     "fd:4"},
    // Synchronet 3.22a on Standard I/O: comm type 0 and handle -1, its own name as the BBS's
    // (cut to 35). Without --line that is a local session.
    {"stdio-comm0-synchronet.sys", "DOOR32.SYS", "Synchronet BBS for Linux  Version 3", "Bob Caller",
     "Bob Caller", 38400, 1, 50, 239, 1, true, nullptr},
    {"telnet-socket-handle.sys", "door32.sys", "Harbor Light BBS 3.20", "JaneD", "JaneD", 38400, 1, 50, 60, 3,
     false, "telnet:7"},
    // Handle -1: the caller is on standard input and output.
    {"telnet-stdio-handle-minus1.sys", "door32.sys", "zOLVARA Test Board", "johnsmith", "johnsmith", 115200,
     1, 30, 546, 2, false, "stdio"},
};

class Door32Test : public ::testing::TestWithParam<Door32Case> {
 protected:
  void SetUp() override { resetDoor(); }
};

TEST_P(Door32Test, ReadsEveryField) {
  const Door32Case& c = GetParam();
  testSetTicks(777);
  readDropFile(placeFixture(c.file, c.asName).c_str());
  EXPECT_EQ(session.dropFileKind, kDoor32);
  EXPECT_STREQ(session.bbsName, c.bbs);
  EXPECT_STREQ(session.sysopFirstName, "");  // from the settings, later
  EXPECT_STREQ(session.sysopFullName, "");
  EXPECT_STREQ(session.userFirstName, c.userFirst);
  EXPECT_STREQ(session.userFullName, c.userFull);
  EXPECT_STREQ(session.userLocation, "");
  EXPECT_EQ(session.baudRate, c.baud);
  EXPECT_EQ(static_cast<int>(session.termMode), c.term);
  EXPECT_EQ(session.securityLevel, c.security);
  EXPECT_EQ(session.timeLeft, c.timeLeft);
  EXPECT_EQ(session.minutesUsed, 0);
  EXPECT_EQ(session.inactivityLeft, 5);
  EXPECT_EQ(session.node, c.node);
  EXPECT_EQ(session.tickMark, 777u);
  EXPECT_EQ(line.localMode, c.local);
  EXPECT_EQ(testLineIsOpen(), !c.local);
  if (c.local) {
    EXPECT_FALSE(line.opened);
  } else {
    EXPECT_STREQ(testLineName(), c.spec);
    EXPECT_EQ(line.port, 0);
    EXPECT_TRUE(line.opened);
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, Door32Test, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Door32Case>& info) {
                           return caseName(info.param.file);
                         });

// A line named on the command line always decides: over the handle, and over comm type 0 or
// COM0, which hosts write for callers on standard input and output too. Only a file that says
// so, with no --line, is a local session. A bare fd or telnet takes DOOR32.SYS's handle.
TEST(Door32Line, CommandLineAlwaysDecidesTheLine) {
  struct {
    const char* fixture;  // under tests/data
    const char* asName;
    const char* given;  // --line; nullptr for none
    const char* spec;   // the line opened; nullptr for a local session
    bool said;          // stderr says the bare line has no handle
  } cases[] = {
      {"door32/telnet-socket-handle.sys", "door32.sys", "tcp:bbs:2323", "tcp:bbs:2323", false},
      {"door32/telnet-socket-handle.sys", "door32.sys", nullptr, "telnet:7", false},
      {"door32/serial-avatar.sys", "door32.sys", "tcp:bbs:2323", "tcp:bbs:2323", false},
      {"door32/telnet-stdio-handle-minus1.sys", "door32.sys", "tcp:bbs:2323", "tcp:bbs:2323", false},
      {"door32/stdio-comm0-synchronet.sys", "door32.sys", "stdio", "stdio", false},
      {"door32/stdio-comm0-synchronet.sys", "door32.sys", nullptr, nullptr, false},
      {"door32/local.sys", "door32.sys", "tcp:bbs:2323", "tcp:bbs:2323", false},
      {"dorinfo/local-com0.def", "DORINFO1.DEF", "tcp:bbs:2323", "tcp:bbs:2323", false},
      {"dorinfo/local-com0.def", "DORINFO1.DEF", nullptr, nullptr, false},
      {"dorinfo/lf-uppercase-synchronet.def", "DORINFO1.DEF", "stdio", "stdio", false},
      // The protocol from the command line, the descriptor from the host.
      {"door32/telnet-socket-handle.sys", "door32.sys", "fd", "fd:7", false},
      {"door32/serial-avatar.sys", "door32.sys", "telnet", "telnet:4", false},
      {"door32/local.sys", "door32.sys", "fd", "fd:0", false},
      {"door32/telnet-stdio-handle-minus1.sys", "door32.sys", "fd", "fd", true},
      {"dorinfo/upper-remote-crlf.def", "DORINFO1.DEF", "telnet", "telnet", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " with --line=" + (c.given ? c.given : "(none)"));
    resetDoor();
    if (c.given) line.name = c.given;
    readDropFile(placeAs(filebytes::readFile(std::string(ZOLVARA_TEST_DATA) + "/" + c.fixture), c.asName)
                     .c_str(),
                 c.given != nullptr);
    std::string said = testStderr();  // what the sysop was told
    EXPECT_EQ(line.localMode, c.spec == nullptr);
    EXPECT_EQ(testLineIsOpen(), c.spec != nullptr);
    if (c.spec) {
      EXPECT_STREQ(testLineName(), c.spec);
    }
    EXPECT_EQ(said.find("takes its descriptor from the handle line") != std::string::npos, c.said) << said;
  }
}

// A file with fewer than its 11 lines starts no session: status 2, the missing line named.
TEST(Door32Lines, ShortFilesEndTheRunWithStatus2) {
  struct {
    std::string bytes;
    const char* said;
  } cases[] = {
      {"", "has 0 of the 11 lines of DOOR32.SYS: line 1 (the comm type) and after are missing"},
      {filebytes::readFile(std::string(ZOLVARA_TEST_DATA) + "/door32/short-7-lines.sys"),
       "has 6 of the 11 lines of DOOR32.SYS: line 7 (the alias)"},
      {"2\n-1\n0\nB\n1\nR\nAl\n5\n9\n1\n", "has 10 of the 11 lines of DOOR32.SYS: line 11 (the node)"},
  };
  for (auto& c : cases) expectShortDropFile(placeAs(c.bytes, "door32.sys"), c.said);
}

// A 90-character BBS name: the user number line gets its last 11, the real name line "1".
const std::string kLongBbsLine = "2\n-1\n0\n" + std::string(90, 'B') + "\n1\nReal\nAl\n9\n1\n1\n";

// Small files that show one rule each.
TEST(Door32Lines, OneRuleEach) {
  struct {
    const char* what;
    const char* bytes;
    const char* userFirst;
    const char* userFull;
    int term, node;
    int baud;
    bool local;
    const char* spec;
  } cases[] = {
      {"no alias: the real name, its first word as first name", "2\n-1\n2400\nB\n1\nAnna Berg\n\n5\n9\n1\n1\n",
       "Anna", "Anna Berg", 1, 1, 2400, false, "stdio"},
      {"a blank alias counts as none", "2\n-1\n0\nB\n1\nAnna Berg\n   \n5\n9\n1\n1\n", "Anna", "Anna Berg", 1,
       1, 0, false, "stdio"},
      {"CR LF like LF; emulation 0 ASCII", "1\r\n3\r\n9600\r\nB\r\n1\r\nR\r\nAl\r\n5\r\n9\r\n0\r\n2\r\n", "Al",
       "Al", 0, 2, 9600, false, "fd:3"},
      {"an unknown comm type hands over a plain descriptor", "5\n9\n0\nB\n1\nR\nAl\n5\n9\n1\n1\n", "Al", "Al",
       1, 1, 0, false, "fd:9"},
      {"a node below 1 leaves node 1; other emulations ANSI", "0\n0\n0\nB\n1\nR\nAl\n5\n9\n-3\n0\n", "Al",
       "Al", 1, 1, 0, true, nullptr},
      {"a negative rate is none", "0\n0\n-300\nB\n1\nR\nAl\n5\n9\n1\n1\n", "Al", "Al", 1, 1, 0, true,
       nullptr},
      {"a handle below -1 is no descriptor", "2\n-5\n0\nB\n1\nR\nAl\n5\n9\n1\n1\n", "Al", "Al", 1, 1, 0,
       false, "stdio"},
      {"a line over 79 characters: its rest is the next line", kLongBbsLine.c_str(), "Real", "Real", 1, 1, 0,
       false, "stdio"},
  };
  for (auto& c : cases) {
    resetDoor();
    readDropFile(placeAs(c.bytes, "door32.sys").c_str());
    EXPECT_STREQ(session.userFirstName, c.userFirst) << c.what;
    EXPECT_STREQ(session.userFullName, c.userFull) << c.what;
    EXPECT_EQ(static_cast<int>(session.termMode), c.term) << c.what;
    EXPECT_EQ(session.node, c.node) << c.what;
    EXPECT_EQ(session.baudRate, c.baud) << c.what;
    EXPECT_EQ(line.localMode, c.local) << c.what;
    if (c.spec) {
      EXPECT_STREQ(testLineName(), c.spec) << c.what;
    }
  }
}

// Only the name makes a DOOR32.SYS: the same bytes under another name are a DORINFO1.DEF.
TEST(Door32Lines, OtherNamesReadAsDorinfo) {
  resetDoor();
  // Eleven lines and one more: as a DORINFO1.DEF it needs twelve.
  std::string bytes =
      filebytes::readFile(std::string(ZOLVARA_TEST_DATA) + "/door32/telnet-socket-handle.sys") + "1\r\n";
  readDropFile(placeAs(bytes, "door32.txt").c_str());
  EXPECT_EQ(session.dropFileKind, kDorinfo);
  EXPECT_STREQ(session.bbsName, "2");
  EXPECT_STREQ(session.userFullName, "JaneD 50");
}

}  // namespace
