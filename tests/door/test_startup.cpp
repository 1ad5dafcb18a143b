// The door's command line, its fatal exits and their messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/screen.h"

namespace {

int runDoor(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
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
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(runDoor({"zOLVARA"}), 1002);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(testStdout(), "\nDORINFO1.DEF not found\a\n");
}

TEST_F(Startup, UnknownOptionIsAUsageError) {
  EXPECT_EQ(runDoor({"zOLVARA", "--lines=stdio", "DORINFO1.DEF"}), 64);
  EXPECT_EQ(testStdout(), "");
}

TEST_F(Startup, LineThatCannotBeOpenedIsFatal1) {
  testLineRefuseOpen(true);
  std::string drop = std::string(ZOLVARA_TEST_DATA) + "/dorinfo/upper-remote-crlf.def";
  EXPECT_EQ(runDoor({"zOLVARA", "--line=tcp:127.0.0.1:1", drop.c_str(), "ignored"}), 1001);
  EXPECT_STREQ(testLineSpec(), "tcp:127.0.0.1:1");
  EXPECT_EQ(testStdout(), "\nNo Fossil driver present!\a\n");
  EXPECT_EQ(testLineSent(), "");
}

TEST_F(Startup, MissingKeywordTableIsFatal6OnBothScreens) {
  std::string dir = ::testing::TempDir() + "zolvara-nokwd";
  mkdir(dir.c_str(), 0755);
  testSetProgramPath((dir + "/zOLVARA").c_str());
  std::string drop = std::string(ZOLVARA_TEST_DATA) + "/dorinfo/upper-remote-crlf.def";
  EXPECT_EQ(runDoor({"zOLVARA", "--line=stdio", drop.c_str()}), 1006);
  // Shown in ANSI form, the start value of the terminal type before colours exist.
  EXPECT_EQ(testLineSent(), "\x1b[2J\r\nFile I/O error\a\r\n");
  EXPECT_EQ(screenRow(2).substr(0, 14), "File I/O error");
  EXPECT_FALSE(testLineIsOpen());
  EXPECT_GE(testDelayedMs(), 1500u);
}

struct FatalCase {
  int16_t code;
  const char* sent;  // to the caller, with a line open
  const char* out;   // to the program's standard output
};

TEST_F(Startup, EachFatalCodeShowsItsMessageWhereItBelongs) {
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
    fossilPort = 1;
    openLine();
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
  fossilPort = 1;
  openLine();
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
    fatalExit(4);
  } catch (const TestExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 4);
  EXPECT_EQ(testLineSent(), "");
  EXPECT_EQ(screenRow(2).substr(0, 44), "Inactivity time expired. Returning to BBS...");
  EXPECT_EQ(localScreen.cells[1][0].attr, 12);
}

}  // namespace
