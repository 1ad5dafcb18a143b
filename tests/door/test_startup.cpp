// The door's command line, its fatal exits and their messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "door/startup/dropfile.h"
#include "door/terminal/fault.h"
#include "harness.h"
#include "platform/screen.h"
#include "tests/door/compile_script.h"
#include "tests/support/tempdir.h"

namespace {

// Runs the door's main function inside the test process and checks its status, its output and what
// the caller was sent. An exit arrives as a TestExit exception, and runDoor and run return it as
// 1000 + status, so a fatal exit with code 2 gives 1002 while a plain return, such as 64 for a
// usage error, stays as it is. The Startup tests call runDoor or fatalExit directly; the
// StartupRun tests first build a directory with a script, settings and a drop file and then go
// through a whole chat. The door's state is global, so a test that runs it several times has to
// reset it before each run.
int runDoor(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  // The arguments are string literals or the buffers of strings, so doorMain may read them but
  // must not write to them.
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  // The null after the last argument is what C and C++ promise main; it is not counted in the size
  // passed on.
  argv.push_back(nullptr);
  try {
    return doorMain(static_cast<int>(args.size()), argv.data());
  } catch (const TestExit& e) {
    return 1000 + e.status;
  }
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { resetDoor(); }
};

TEST_F(Startup, MissingDropFileEndsWithStatus2WhateverThePath) {
  // The message names DORINFO1.DEF even when another file was asked for.
  EXPECT_EQ(runDoor({"zOLVARA", "/nonexistent/EXITINFO.BBS"}), 1002);
  EXPECT_EQ(testStdout(), "\nDORINFO1.DEF not found\a\n");
  EXPECT_FALSE(testLineIsOpen());
  EXPECT_EQ(localScreen.attr, 12);
}

TEST_F(Startup, ADirectoryIsNoDropFile) {
  EXPECT_EQ(runDoor({"zOLVARA", ::testing::TempDir().c_str()}), 1002);
  EXPECT_EQ(testStdout(), "\nDORINFO1.DEF not found\a\n");
}

TEST_F(Startup, NoArgumentReadsDorinfoFromTheCurrentDirectory) {
  char cwd[1024];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  std::string dir = ::testing::TempDir() + "zolvara-empty-cwd";
  // The result is not checked because the directory may be left from an earlier run; if it is
  // missing after all, the chdir below fails the test.
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(runDoor({"zOLVARA"}), 1002);
  // The current directory belongs to the whole test process, so it must be put back for the tests
  // that follow.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(testStdout(), "\nDORINFO1.DEF not found\a\n");
}

TEST_F(Startup, UnknownOptionIsAUsageError) {
  // 64 without the added 1000 shows that doorMain returned by itself and took no fatal exit.
  EXPECT_EQ(runDoor({"zOLVARA", "--lines=stdio", "DORINFO1.DEF"}), 64);
  EXPECT_EQ(testStdout(), "");
}

// Every form of line the platform opens passes the command line and reaches the platform as
// it was written; the form alone is checked there.
TEST_F(Startup, EveryFormOfLineReachesThePlatform) {
  std::string drop = std::string(ZOLVARA_TEST_DATA) + "/dorinfo/upper-remote-crlf.def";
  for (const char* line : {"stdio", "fd:7", "telnet:0", "fd:65535", "tcp:bbs:2323", "tcp:[::1]:23",
                           "listen:127.0.0.1:2323", "listen:[::1]:2323", "/dev/ttyS0"}) {
    resetDoor();
    // The refusal ends each run as soon as the platform has been asked for the line, so no real
    // device or network is touched; testLineName still holds the name that was asked for.
    testLineRefuseOpen(true);
    std::string option = std::string("--line=") + line;
    EXPECT_EQ(runDoor({"zOLVARA", option.c_str(), drop.c_str()}), 1001) << line;
    EXPECT_STREQ(testLineName(), line);
  }
}

TEST_F(Startup, LineThatCannotBeOpenedIsFatal1) {
  testLineRefuseOpen(true);
  std::string drop = std::string(ZOLVARA_TEST_DATA) + "/dorinfo/upper-remote-crlf.def";
  // The argument after the drop file changes nothing: the run gets as far as the line and fails
  // there.
  EXPECT_EQ(runDoor({"zOLVARA", "--line=tcp:127.0.0.1:1", drop.c_str(), "ignored"}), 1001);
  EXPECT_STREQ(testLineName(), "tcp:127.0.0.1:1");
  EXPECT_EQ(testStdout(), "\nNo Fossil driver present!\a\n");
  // The reason goes to standard error only; standard output keeps the fixed message.
  EXPECT_EQ(testStderr(), "zOLVARA: the line tcp:127.0.0.1:1 cannot be opened: refused by the test\n");
  EXPECT_EQ(testLineSent(), "");
}

TEST_F(Startup, MissingKeywordTableIsFatal6OnBothScreens) {
  std::string dir = ::testing::TempDir() + "zolvara-nokwd";
  mkdir(dir.c_str(), 0755);
  // The door looks for its files beside the program, and this directory holds no keyword table.
  testSetProgramPath((dir + "/zOLVARA").c_str());
  std::string drop = std::string(ZOLVARA_TEST_DATA) + "/dorinfo/upper-remote-crlf.def";
  EXPECT_EQ(runDoor({"zOLVARA", "--line=stdio", drop.c_str()}), 1006);
  // Shown in ANSI form, the start value of the terminal type before colours exist.
  EXPECT_EQ(testLineSent(), "\x1b[2J\r\nFile I/O error\a\r\n");
  // The message stands on row 2 because a line break follows the clearing of the screen.
  EXPECT_EQ(screenRow(2).substr(0, 14), "File I/O error");
  EXPECT_FALSE(testLineIsOpen());
  EXPECT_GE(testDelayedMs(), 1500u);
}

struct FatalCase {
  int code;
  const char* sent;  // to the caller, with a line open
  const char* out;   // to the program's standard output
};

TEST_F(Startup, EachFatalCodeShowsItsMessageWhereItBelongs) {
  // Codes 1 to 3 send the caller nothing, even with the line open. The others clear the caller's
  // screen first and end their lines with CR LF, while standard output gets a bare LF. Codes 0 and
  // 9 have no message of their own and share the general one, but each keeps its number as exit
  // status.
  const FatalCase cases[] = {
      {1, "", "\nNo Fossil driver present!\a\n"},
      {2, "", "\nDORINFO1.DEF not found\a\n"},
      {3, "", "\nCarrier Lost! Line dropped!\a\n"},
      {4, "\x1b[2J\r\nInactivity time expired. Returning to BBS...\a\r\n",
       "\nInactivity time expired. Returning to BBS...\a\n"},
      {5, "\x1b[2J\r\nYour time is over. Returning to BBS...\a\r\n",
       "\nYour time is over. Returning to BBS...\a\n"},
      {6, "\x1b[2J\r\nFile I/O error\a\r\n", "\nFile I/O error\a\n"},
      {0, "\x1b[2J\r\nUnknow Error\a\r\n", "\nUnknow Error\a\n"},
      {9, "\x1b[2J\r\nUnknow Error\a\r\n", "\nUnknow Error\a\n"},
  };
  for (const FatalCase& c : cases) {
    resetDoor();
    line.port = 1;
    openLine();
    // No fatal code is -1, so the check below also fails if fatalExit should return instead of
    // throwing.
    int status = -1;
    try {
      fatalExit(c.code);
    } catch (const TestExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.code);
    EXPECT_EQ(testLineSent(), c.sent) << c.code;
    EXPECT_EQ(testStdout(), c.out) << c.code;
    EXPECT_FALSE(testLineIsOpen()) << "the line is closed on the way out";
  }
}

TEST_F(Startup, CarrierLostWhileTheMessageIsSentEndsWithStatus3) {
  line.port = 1;
  openLine();
  // Six bytes are exactly the clear sequence (ESC [ 2 J) and CR LF, so the carrier goes just
  // before the first letter of the message. The loss then takes over from the exit under way: the
  // status is 3 instead of 5, and only the carrier message reaches standard output.
  testLineDropCarrierAfter(6);
  int status = -1;
  try {
    fatalExit(5);
  } catch (const TestExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 3);
  EXPECT_EQ(testLineSent(), "\x1b[2J\r\n");
  EXPECT_EQ(testStdout(), "\nCarrier Lost! Line dropped!\a\n");
}

TEST_F(Startup, LocalModeShowsMessagesOnTheLocalScreenOnly) {
  int status = -1;
  try {
    // No port is set and no line opened here, unlike in the tests above, so the same exit has no
    // caller to send to.
    fatalExit(4);
  } catch (const TestExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 4);
  EXPECT_EQ(testLineSent(), "");
  EXPECT_EQ(screenRow(2).substr(0, 44), "Inactivity time expired. Returning to BBS...");
  EXPECT_EQ(localScreen.cells[1][0].attr, 12);
}

// Whole runs in a directory of their own: a compiled script, zOLVARA.cfg and a drop file; the
// caller ends the chat with ESC.
class StartupRun : public ::testing::Test {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    dir = freshTempDir("zolvara-startup");
    ASSERT_FALSE(dir.empty());
    resetDoor();
    ASSERT_EQ(compileScriptIn(dir, "[OPENING DIALOG]\r\nHello @U.\r\n[ENDING DIALOG]\r\nBye.\r\n"
                                   "[NO KEYWORD]\r\nOk.\r\n"),
              kCompileDone);
    writeConfig("");
  }

  void TearDown() override { std::filesystem::remove_all(dir); }

  void writeConfig(const std::string& extra) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // door reads it. Each call replaces the whole file, and binary mode keeps the CR LF as
    // written. Speed 0 takes the pauses out of the typing.
    std::ofstream(dir / "zOLVARA.cfg", std::ios::binary)
        << "zOLVARAPageLength = 1\r\nzOLVARASpeed = 0\r\n" << extra;
  }

  std::string writeDorinfo(const char* name, int graphics) {
    std::ofstream(dir / name, std::ios::binary)
        << "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM1\r\n9600\r\n0\r\nDENNIS\r\nRUIZ\r\nTIDEWATER\r\n"
        << graphics << "\r\n50\r\n60\r\n";
    return (dir / name).string();
  }

  // Status 0 for a normal end, 1000 + code for a fatal one.
  int run(std::vector<std::string> options, const std::string& drop) {
    resetDoor();
    std::string self = (dir / "zOLVARA").string();
    // The settings and the compiled script are found beside this path, so it must point into the
    // test's own directory.
    testSetProgramPath(self.c_str());
    // The ESC has to be waiting before doorMain starts, because the test gets no control back
    // until the run is over.
    testLineArrive("\x1b", 100);
    std::vector<std::string> args = {self};
    for (std::string& o : options) args.push_back(o);
    args.push_back(drop);
    std::vector<char*> argv;
    // The pointers are taken only once args is complete: a later push_back could move the strings
    // and leave argv pointing at freed memory.
    for (std::string& a : args) argv.push_back(a.data());
    try {
      return doorMain(static_cast<int>(argv.size()), argv.data());
    } catch (const TestExit& e) {
      return 1000 + e.status;
    }
  }
};

// The option wins over the setting, the setting over the drop file; a setting that names no
// terminal type leaves the drop file's.
TEST_F(StartupRun, TerminalTypeFromOptionSettingOrDropFile) {
  // Each case gives the drop file's graphics number, a settings line and an option or null, then
  // the type that must win: 0 ASCII, 1 ANSI, 2 AVATAR. With 2 in the drop file, ANSI in the
  // settings and --term=ascii, the result is 0.
  struct {
    int graphics;
    const char* setting;
    const char* option;
    int term;
  } cases[] = {
      {2, "", nullptr, 2},
      {2, "TerminalType = ANSI\r\n", nullptr, 1},
      {1, "TerminalType = avatar\r\n", nullptr, 2},
      {2, "TerminalType = VT100\r\n", nullptr, 2},
      {2, "TerminalType = ANSI\r\n", "--term=ascii", 0},
      {0, "", "--term=avatar", 2},
      {2, "", "--term=ANSI", 1},
      {1, "TerminalType = ASCII\r\n", "--term=ansi", 1},
  };
  for (auto& c : cases) {
    writeConfig(c.setting);
    std::string drop = writeDorinfo("DORINFO1.DEF", c.graphics);
    std::vector<std::string> options = {"--line=tcp:bbs:2323"};
    if (c.option) options.push_back(c.option);
    ASSERT_EQ(run(options, drop), 0) << c.setting;
    EXPECT_EQ(static_cast<int>(session.termMode), c.term) << c.graphics << " " << c.setting << " " << (c.option ? c.option : "");
    // The caller's colours come in the chosen form: AVATAR ^V^A, ANSI ESC [, ASCII none.
    const std::string& sent = testLineSent();
    // Comparing two truth values checks both ways: the sequence must be there for its own type and
    // absent for the other two.
    EXPECT_EQ(sent.find("\x16\x01") != std::string::npos, c.term == 2) << c.setting;
    EXPECT_EQ(sent.find("\x1b[0;") != std::string::npos, c.term == 1) << c.setting;
  }
}

TEST_F(StartupRun, NodeFromOptionOrDropFile) {
  // Without an option the node comes from the character after DORINFO: 1 to 9 count as themselves,
  // 0 as 10 and a as 11. A number given with --node wins over it.
  struct {
    const char* dropName;
    const char* option;
    int node;
  } cases[] = {
      {"DORINFO1.DEF", nullptr, 1},  {"DORINFO1.DEF", "--node=5", 5}, {"DORINFOa.DEF", nullptr, 11},
      {"DORINFOa.DEF", "--node=3", 3}, {"DORINFO0.DEF", nullptr, 10}, {"CALLER.DEF", "--node=32767", 32767},
  };
  for (auto& c : cases) {
    std::string drop = writeDorinfo(c.dropName, 1);
    std::vector<std::string> options = {"--line=tcp:bbs:2323"};
    if (c.option) options.push_back(c.option);
    ASSERT_EQ(run(options, drop), 0) << c.dropName;
    EXPECT_EQ(session.node, c.node) << c.dropName << " " << (c.option ? c.option : "");
  }
  // The node is the last line, 12. The first two lines, 2 and 7, give the line to open, telnet:7,
  // when no --line option names another, as in the second run below.
  std::ofstream(dir / "door32.sys", std::ios::binary)
      << "2\r\n7\r\n38400\r\nB\r\n1\r\nJane Doe\r\nJaneD\r\n50\r\n60\r\n1\r\n12\r\n";
  ASSERT_EQ(run({"--line=tcp:bbs:2323"}, (dir / "door32.sys").string()), 0);
  EXPECT_EQ(session.node, 12);
  ASSERT_EQ(run({"--node=2"}, (dir / "door32.sys").string()), 0);
  EXPECT_EQ(session.node, 2);
  EXPECT_STREQ(testLineName(), "telnet:7");
}

// DOOR32.SYS names no sysop: SysopName does, "Sysop" without it; a DORINFO1.DEF keeps its own.
// The caller's name from DOOR32.SYS keeps its letter case.
TEST_F(StartupRun, SysopNameForDoor32FromTheSetting) {
  struct {
    const char* setting;
    bool door32;
    const char* first;
    const char* full;
  } cases[] = {
      {"SysopName = \"marta KOVACS\"\r\n", true, "Marta", "Marta Kovacs"},
      {"SysopName = Marta_Kovacs\r\n", true, "Marta", "Marta Kovacs"},
      {"", true, "Sysop", "Sysop"},
      {"SysopName = \"\"\r\n", true, "Sysop", "Sysop"},
      {"SysopName = \"Jane Roe\"\r\n", false, "Marta", "Marta Kovacs"},
  };
  std::ofstream(dir / "Door32.Sys", std::ios::binary)
      << "2\r\n-1\r\n115200\r\nB\r\n1\r\nJohn Smith\r\nNuSkooler\r\n30\r\n546\r\n1\r\n2\r\n";
  for (auto& c : cases) {
    writeConfig(c.setting);
    std::string drop = c.door32 ? (dir / "Door32.Sys").string() : writeDorinfo("DORINFO1.DEF", 1);
    ASSERT_EQ(run({"--line=tcp:bbs:2323"}, drop), 0) << c.setting;
    EXPECT_STREQ(session.sysopFirstName, c.first) << c.setting;
    EXPECT_STREQ(session.sysopFullName, c.full) << c.setting;
    if (c.door32) {
      // The caller's handle as the host wrote it; the sysop's name is proper-cased.
      EXPECT_STREQ(session.userFullName, "NuSkooler");
      EXPECT_STREQ(session.userFirstName, "NuSkooler");
      // 115200 is more than 16 bits can hold, so the field must stay wider than that.
      EXPECT_EQ(session.baudRate, 115200);
    } else {
      EXPECT_STREQ(session.userFullName, "Dennis Ruiz");  // DORINFO1.DEF's capitals proper-cased
    }
  }
}

TEST_F(Startup, BadOptionValuesAreUsageErrors) {
  std::string drop = std::string(ZOLVARA_TEST_DATA) + "/dorinfo/upper-remote-crlf.def";
  // The drop file is a good one, so the option alone causes the error. A name must match in full
  // (ansi2 is not ansi), and a node must be digits only, from 1 to 32767: a sign, a trailing
  // letter, 32768 and a number beyond 32 bits are all turned down before a line is opened.
  for (const char* option : {"--term=", "--term=vt100", "--term=ansi2", "--term=rip", "--node=", "--node=0",
                             "--node=-1", "--node=+2", "--node=abc", "--node=5x", "--node=32768",
                             "--node=99999999999", "--term", "--node"}) {
    resetDoor();
    EXPECT_EQ(runDoor({"zOLVARA", option, drop.c_str()}), 64) << option;
    EXPECT_EQ(testStdout(), "") << option;
    EXPECT_FALSE(testLineIsOpen()) << option;
  }
}

}  // namespace
