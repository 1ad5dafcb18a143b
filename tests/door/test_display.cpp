// Display files: choosing the file by terminal type, the ^A, ^F and ^K codes, and what the
// caller receives, byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/display.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "platform/test/testplatform.h"
#include "tests/door/harness.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kDir = ZOLVARA_TEST_DATA "/display/";

void startCaller(int termMode) {
  resetDoor();
  session.termMode = static_cast<TerminalType>(termMode);
  std::strcpy(session.userFirstName, "John");
  std::strcpy(session.userFullName, "John Smith");
  std::strcpy(session.userLocation, "100% Town");  // a '%' that must not act as a format
  std::strcpy(session.bbsName, "Night Owl");
  std::strcpy(session.sysopFullName, "Ann Sysop");
  session.securityLevel = 20;
  session.timeLeft = 45;
  line.port = 1;
  openLine();
}

int show(const std::string& name) { return showDisplayFile((kDir + name).c_str()); }

TEST(DisplayFile, TheExtensionFollowsTheTerminalType) {
  const struct {
    int termMode;
    int result;
    const char* sent;
  } cases[] = {{0, 0, "ascii"}, {1, 0, "ansi"}, {2, 0, "avatar"}, {3, 0, "avatar"},
               // An unknown type has no screen: the bare name is not opened (on Linux the
               // base name zOLVARA is the door's own program file).
               {7, -1, ""}, {-1, -1, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.termMode);
    startCaller(c.termMode);
    EXPECT_EQ(show("screen"), c.result);
    EXPECT_EQ(testLineSent(), c.sent);
  }
  // A dot in a directory name is not an extension.
  startCaller(1);
  EXPECT_EQ(show("../display/screen"), 0);
  EXPECT_EQ(testLineSent(), "ansi");
}

// However a name leads to it, the door's own program file is never sent as a screen.
TEST(DisplayFile, TheProgramFileIsNeverSent) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string dir = freshTempDir("zolvara-display");
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_symlink(self, dir + "/zOLVARA.ANS");
  startCaller(1);
  EXPECT_EQ(showDisplayFile((dir + "/zOLVARA").c_str()), -1);
  EXPECT_EQ(testLineSent(), "");
  std::filesystem::remove_all(dir);
}

TEST(DisplayFile, APathWithAnExtensionIsOpenedUnchanged) {
  for (int mode = 0; mode <= 3; ++mode) {
    startCaller(mode);
    EXPECT_EQ(show("notes.txt"), 0);
    EXPECT_EQ(testLineSent(), "notes");
  }
}

TEST(DisplayFile, AFileCopiedInAnotherLetterCaseIsFound) {
  startCaller(1);
  EXPECT_EQ(show("CASETEST"), 0);  // casetest.ans on disk
  EXPECT_EQ(testLineSent(), "found");
}

TEST(DisplayFile, AFileThatCannotBeOpenedSendsNothing) {
  startCaller(1);
  EXPECT_EQ(show("missing"), -1);
  EXPECT_EQ(show("screen.ASC/"), -1);
  std::string tooLong = kDir + std::string(400, 'x');
  EXPECT_EQ(showDisplayFile(tooLong.c_str()), -1);
  EXPECT_EQ(showDisplayFile(""), -1);
  EXPECT_EQ(testLineSent(), "");
}

TEST(DisplayFile, CodesAreReplacedByTheirValues) {
  startCaller(0);
  session.tickMark = 0;
  testSetTicks(3 * 1080 + 5);  // three minutes not yet charged
  EXPECT_EQ(show("letters.ASC"), 0);
  EXPECT_EQ(testLineSent(),
            "John Smith|100% Town|20|John|42|Night Owl|Ann Sysop|"  // every letter
            "\x06Q|\x0b"
            "a|"             // unknown and lower-case letters pass through
            "\x06S|"         // a ^K letter after ^F is not a ^F letter
            "Night Owl|"     // ^F then ^K: the second code replaces the first
            "\x0b"
            "A|");
  EXPECT_EQ(session.minutesUsed, 0);  // showing a file charges nothing
}

TEST(DisplayFile, HelloAndTheLastByteRule) {
  startCaller(0);
  EXPECT_EQ(show("hello.ASC"), 0);
  EXPECT_EQ(testLineSent(), "Hello John Smith");

  startCaller(0);
  EXPECT_EQ(show("lastcode.ASC"), 0);  // "end" and a final ^F
  EXPECT_EQ(testLineSent(), "end");
}

TEST(DisplayFile, OperandsInsideCommandsAreNotCodes) {
  startCaller(2);
  EXPECT_EQ(show("avatar.AVT"), 0);
  EXPECT_EQ(testLineSent(), std::string("\x16\x06"        // cursor right
                                        "\x16\x01\x0b"    // attribute 0Bh
                                        "X"
                                        "John"            // the same bytes outside: codes
                                        "\x19\x06\x03"    // repeat 06h three times
                                        "\x16\x08\x0b\x06"  // row 0Bh, column 06h
                                        "Z"
                                        "Night Owl"));

  startCaller(1);
  EXPECT_EQ(show("ansi.ANS"), 0);
  // 0Bh ends the ANSI sequence as its final byte and goes out unchanged.
  EXPECT_EQ(testLineSent(), "\x1b[2\x0bS\x1b[1;33mJohn");
}

TEST(DisplayFile, InAsciiEveryCodeIsACode) {
  startCaller(0);
  testKeys("k", 0);
  EXPECT_EQ(show("plain.ASC"), 0);  // 16h 06h W 16h 01h 0Bh S
  EXPECT_EQ(testLineSent(), "\x16John\x16Night Owl");
  EXPECT_EQ(testKeysPending(), 0u);  // the ^A took the key
}

TEST(DisplayFile, PausesEndWithOneKeyPress) {
  struct Case {
    const char* name;
    const char* line;      // what the caller sends, nullptr for none
    uint16_t consoleKey;   // 0 for none
  };
  const Case cases[] = {
      {"caller byte", "y", 0},
      {"caller cursor key", "\x1b[A", 0},
      {"console key", nullptr, 0x1579},
      {"console extended key", nullptr, 0x4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCaller(0);
    // wait.ASC: A ^A B ^F ^A W -- two pauses, the second with a code pending.
    if (c.line) {
      testLineArrive(c.line, 20);
      testLineArrive(c.line, 40);
    } else {
      testKey(c.consoleKey, 20);
      testKey(c.consoleKey, 40);
    }
    EXPECT_EQ(show("wait.ASC"), 0);
    EXPECT_EQ(testLineSent(), "ABJohn");
    EXPECT_EQ(biosTicks(), 40u);
    EXPECT_EQ(testLinePending(), 0u);
    EXPECT_EQ(testKeysPending(), 0u);
  }
}

TEST(DisplayFile, TheTimeIsRefreshedAtTheEnd) {
  startCaller(1);
  for (int i = 0; i < kColorSlots; ++i)
    colorSequence(static_cast<uint8_t>(settings.colorAttributes[i]), settings.colorStrings[i]);
  line.statusDisplayOn = true;
  EXPECT_EQ(show("screen"), 0);
  EXPECT_EQ(testLineSent(),
            "ansi\x1b[s\x1b[23;35H\x1b[0;1;34;40m[\x1b[0;1;36;40m045 min\x1b[0;1;34;40m]"
            "\x1b[u\x1b[0;2;37;40m");

  startCaller(1);
  line.statusDisplayOn = true;
  EXPECT_EQ(show("missing"), -1);
  EXPECT_EQ(testLineSent(), "");
}

}  // namespace
