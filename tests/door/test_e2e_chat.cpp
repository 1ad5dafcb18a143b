// Whole chats through the real start-up: drop file, zOLVARA.cfg and a compiled keyword script
// in a directory of their own, the caller on the scripted line, the sysop at scripted keys.
// Every keyword group has one response, so the conversation is known in advance; the random
// typing errors are rubbed out again and never reach the log or the final screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "door/session/records.h"
#include "platform/screen.h"
#include "tests/door/compile_script.h"
#include "tests/door/harness.h"
#include "tests/door/known_replies.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

const std::string kEsc = "\x1b";
const std::string kRule(78, '=');
constexpr uint16_t kAltC = 0x2E00;
constexpr uint16_t kDown = 0x5000;

// The script opens with a comment line, which the compiler passes over.
const std::string kScript =
    std::string("; one response a group, so that every reply is known\r\n") + kKnownRepliesScript;

const char kGreeting[] = "Co-SysOp zOLVARA: Hello Dennis, what brings you here?\r\n";
const char kGoodbye[] = "Co-SysOp zOLVARA: Goodbye Dennis.\r\n";

using filebytes::readFile;

class Chat : public ::testing::Test {
 protected:
  fs::path dir;
  int status = -1;

  void SetUp() override {
    dir = freshTempDir("zolvara-e2e");
    ASSERT_FALSE(dir.empty());
    resetDoor();
    writeDropFile("COM1", 60);
    writeConfig("");
    compileScript();
  }

  void TearDown() override { fs::remove_all(dir); }

  void writeDropFile(const char* port, int minutes) {
    std::ofstream(dir / "DORINFO1.DEF", std::ios::binary)
        << "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\n" << port << "\r\n9600 BAUD,N,8,1\r\n0\r\n"
        << "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n1\r\n50\r\n" << minutes << "\r\n";
  }

  // A short page, the log on, no pause between typed characters; extra lines come first.
  void writeConfig(const std::string& extra) {
    std::ofstream(dir / "zOLVARA.cfg", std::ios::binary)
        << "# test settings\r\n" << extra << "zOLVARAPageLength = 2\r\nzOLVARASaveLog = YES\r\n"
        << "zOLVARASpeed = 0\r\nzOLVARAError = 10\r\n";
  }

  void compileScript() { ASSERT_EQ(compileScriptIn(dir, kScript), kCompileDone); }

  void copySampleScreens() {
    for (const char* name : {"dEDUZIVO.ANS", "zOLVARA.ANS"})
      fs::copy_file(fs::path(ZOLVARA_SOURCE_DIR) / "data" / name, dir / name);
  }

  // Runs the door; the status is 0 for a normal end, else the fatal code.
  void run() {
    std::string self = (dir / "zOLVARA").string();
    std::string drop = (dir / "DORINFO1.DEF").string();
    testSetProgramPath(self.c_str());
    std::vector<std::string> args = {self, "--line=tcp:bbs:2323", drop};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    try {
      status = doorMain(static_cast<int>(argv.size()), argv.data());
    } catch (const TestExit& e) {
      status = e.status;
    }
  }

  std::string log() { return readFile(dir / "zOLVARA.LOG"); }

  std::string conversation() {
    std::string all = log();
    size_t first = all.find(kRule + "\n");
    size_t second = all.find(kRule + "\n", first + 1);
    if (second == std::string::npos) return "<no header>";
    return all.substr(second + kRule.size() + 1);
  }

  static std::string row(int r) {
    char text[kScreenColumns + 1];
    screenRowText(r, text);
    std::string s = text;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  static std::string c(int slot) { return settings.colorStrings[slot]; }
  static std::string at(int r, int col) {
    return kEsc + "[" + std::to_string(r) + ";" + std::to_string(col) + "H";
  }

  // What the local screen shows after a normal end: the closing text, the status lines.
  void expectClosingScreen() {
    EXPECT_EQ(row(1), "  Returning to Lantern Cove BBS");
    for (int r = 2; r <= 23; ++r) EXPECT_EQ(row(r), "") << "row " << r;
    EXPECT_EQ(row(24),
              " Dennis Ruiz                    \xB3 Tidewater, Va        \xB3 09600 \xB3 Security: 050");
    EXPECT_EQ(row(25),
              " [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining");
  }
};

// Random bytes from the caller and random keys from the sysop, redraws, clears and ALT-C among
// them: the chat goes on, the buffers agree with their counts, and it ends normally.
TEST_F(Chat, NoiseFromBothSidesNeverBreaksTheChat) {
  std::mt19937 random(99);
  for (uint32_t tick = 100; tick < 300; ++tick) {
    std::string chunk;
    for (int i = 0; i < 25; ++i) {
      uint8_t b = static_cast<uint8_t>(random());
      chunk += static_cast<char>(b == 27 ? '\r' : b);
    }
    testLineArrive(chunk.data(), chunk.size(), tick);
    const uint16_t keys[] = {kAltC, 0x4800, kDown, 0x12, 0x17, 8, 13, 'a', ' ', 0xE9};
    testKey(keys[random() % 10], tick);
  }
  testLineArrive("\x1b", 320);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testLinePending(), 0u) << "every byte was read, the ESC last";
  EXPECT_EQ(testKeysPending(), 0u);
  EXPECT_EQ(chat.callerLength, static_cast<int>(std::strlen(chatText.callerBuffer)));
  EXPECT_LE(chat.sysopLength, static_cast<int>(std::strlen(chat.sysopBuffer)));
  EXPECT_EQ(chat.mode, kChatEnded);
  expectClosingScreen();
}

TEST_F(Chat, BotAnswersAFewLines) {
  testLineArrive("hello\r", 100);
  testLineArrive("How is the weather?\r", 200);
  testLineArrive("ok\r", 300);
  testLineArrive("\x1b", 400);
  run();
  EXPECT_EQ(status, 0);
  const std::string header = "\n" + kRule +
                             "\nDennis Ruiz of Tidewater, Va entered zOLVARA\nMon Dec 21 12:00:00 2026\n" +
                             kRule + "\n";
  EXPECT_EQ(log().substr(0, header.size()), header);
  EXPECT_EQ(conversation(), std::string(kGreeting) +
                                "     User Dennis: hello\n\n"
                                "Co-SysOp zOLVARA: Hi there.\r\n"
                                "     User Dennis: How is the weather?\n\n"
                                "Co-SysOp zOLVARA: Is it raining in Tidewater, Va?\r\n"
                                "     User Dennis: ok\n\n"
                                "Co-SysOp zOLVARA: Tell me more.\r\n" +
                                kGoodbye);
  const std::string& sent = testLineSent();
  // The page: two steps with the bell; the echo of the first line, exactly.
  EXPECT_NE(sent.find(c(3) + "\xDB\a\xDB\a"), std::string::npos);
  EXPECT_NE(sent.find(at(15, 3) + c(5) + "hello" + at(16, 3)), std::string::npos);
  EXPECT_NE(sent.find(at(16, 3) + c(5) + "How is the weather?" + at(17, 3)), std::string::npos);
  EXPECT_EQ(sent.find("Security"), std::string::npos);
  const std::string closing = kEsc + "[0;2;37;40m" + kEsc + "[2J" + c(3) + "  Returning to " + c(1) +
                              "Lantern Cove BBS\r\n";
  ASSERT_GE(sent.size(), closing.size());
  EXPECT_EQ(sent.substr(sent.size() - closing.size()), closing);
  expectClosingScreen();
  EXPECT_FALSE(testLineIsOpen());
}

TEST_F(Chat, SampleScreensFrameTheChat) {
  copySampleScreens();
  testLineArrive("\x1b", 100);
  run();
  EXPECT_EQ(status, 0);
  const std::string& sent = testLineSent();
  EXPECT_NE(sent.find("Hello Dennis, the SysOp Marta Kovacs is being called"), std::string::npos);
  EXPECT_NE(sent.find("Sysop Marta Kovacs at Lantern Cove BBS"), std::string::npos);
  EXPECT_NE(sent.find("Paging SysOp, wait"), std::string::npos);
  // The built-in help line is not drawn over the sample picture.
  EXPECT_EQ(sent.find("Redraw screen"), std::string::npos);
  EXPECT_EQ(conversation(), std::string(kGreeting) + kGoodbye);
}

TEST_F(Chat, SysopAnswersThePage) {
  testKey('c', 10);
  testKeys("hi there\r", 100);
  testLineArrive("hey\r", 200);
  testKey(27, 300);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(conversation(),
            "SysOp Marta: Hello Dennis, what brings you here?\r\n\n"
            "SysOp Marta: hi there\n"
            "User Dennis: hey\n\n" +
                std::string(kGoodbye));
  const std::string& sent = testLineSent();
  EXPECT_NE(sent.find(at(3, 8) + c(3) + "[" + c(1) + "SysOp: Marta Kovacs" + c(3) + "]"),
            std::string::npos);
  // Only the first of two bar cells filled before the sysop answered.
  EXPECT_EQ(sent.find("\xDB\a\xDB"), std::string::npos);
  expectClosingScreen();
}

TEST_F(Chat, AltCBothWays) {
  testLineArrive("hel", 100);
  testKey(kAltC, 150);
  testKeys("I am here\r", 200);
  testLineArrive("lo\r", 250);
  testKey(kAltC, 300);
  testLineArrive("hello\r", 350);
  testLineArrive("\x1b", 400);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(conversation(), std::string(kGreeting) +
                                "SysOp Marta: * SysOp took control of chat *\n             \n"
                                "SysOp Marta: I am here\n"
                                "User Dennis: hello\n\n"
                                "Co-SysOp zOLVARA: * Chat control returned to zOLVARA *\n" +
                                std::string(18, ' ') + "     User Dennis: hello\n\n"
                                "Co-SysOp zOLVARA: Hi there.\r\n" +
                                kGoodbye);
}

TEST_F(Chat, RedrawAndClearFromBothSides) {
  testKey('c', 10);  // the sysop's keys count only while the sysop answers
  testLineArrive("abc\x12", 100);
  testKeys("xyz\x12", 150);
  testLineArrive("\x17" "def\r", 200);
  testKeys("\x17" "ok\r", 250);
  testLineArrive("\x1b", 300);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(conversation(),
            "SysOp Marta: Hello Dennis, what brings you here?\r\n\n"
            "User Dennis: abcdef\n\n"
            "SysOp Marta: xyzok\n" +
                std::string(kGoodbye));
  const std::string& sent = testLineSent();
  // Paging, the chat screen, two redraws and the closing screen each clear the screen.
  size_t clears = 0;
  for (size_t p = sent.find(kEsc + "[2J"); p != std::string::npos; p = sent.find(kEsc + "[2J", p + 1))
    ++clears;
  EXPECT_EQ(clears, 5u);
  // Each CTRL-W blanks its own window and puts the cursor on its first cell.
  EXPECT_NE(sent.find(at(22, 3) + std::string(75, ' ') + at(15, 3) + "def"), std::string::npos);
  EXPECT_NE(sent.find(at(11, 3) + std::string(75, ' ') + at(4, 3) + "ok"), std::string::npos);
}

TEST_F(Chat, BackspaceAtTheLeftEdgeAndA511CharacterLine) {
  std::string wrapped(75, 'z');
  testLineArrive((wrapped + "\b\r").c_str(), 100);
  std::string longLine;
  while (longLine.size() < 511) longLine += "weather ";
  longLine.resize(511);
  testLineArrive(longLine.c_str(), 200);
  testLineArrive("\x1b", 300);
  run();
  EXPECT_EQ(status, 0);
  std::string all = conversation();
  EXPECT_EQ(all.substr(0, std::strlen(kGreeting)), kGreeting);
  // Backspace at the left column of the continuation row took nothing away.
  EXPECT_NE(all.find("     User Dennis: " + std::string(62, 'z') + "\n" + std::string(18, ' ') +
                     std::string(13, 'z') + "\n\n" + "Co-SysOp zOLVARA: Tell me more.\r\n"),
            std::string::npos);
  // The 511th character completed the line, which was answered without Enter.
  const std::string reply = "Co-SysOp zOLVARA: Is it raining in Tidewater, Va?\r\n";
  size_t found = all.find(reply);
  ASSERT_NE(found, std::string::npos);
  EXPECT_EQ(all.substr(found + reply.size()), kGoodbye);
  EXPECT_EQ(testLineSent().find("\b \b" + at(16, 3)), std::string::npos);
}

TEST_F(Chat, CallersCursorKeyIsIgnoredAndEscAloneEndsTheChat) {
  testLineArrive("\x1b[B", 100);
  testLineArrive("\x1b", 200);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(conversation(), std::string(kGreeting) + kGoodbye);
  EXPECT_EQ(testLinePending(), 0u);
  EXPECT_EQ(session.timeLeft, 60);  // the caller's Down arrow is not the sysop's
}

TEST_F(Chat, DownToOneMinuteLeftEndsTheChat) {
  writeDropFile("COM1", 4);
  testKey(kDown, 100);
  testKey(kDown, 110);
  testKey(kDown, 120);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(session.timeLeft, 1);
  EXPECT_EQ(session.minutesUsed, 0);
  EXPECT_NE(testLineSent().find("001 min"), std::string::npos);
  EXPECT_EQ(conversation(), std::string(kGreeting) + kGoodbye);
  expectClosingScreen();
}

TEST_F(Chat, InactivityAndTimeEndTheDialogItself) {
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(session.minutesUsed, 4);
  EXPECT_EQ(conversation(), std::string(kGreeting) + kGoodbye);
  expectClosingScreen();

  TearDown();
  SetUp();
  writeDropFile("COM1", 3);
  run();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(session.minutesUsed, 2);
  EXPECT_EQ(session.timeLeft, 1);
  EXPECT_EQ(conversation(), std::string(kGreeting) + kGoodbye);
}

TEST_F(Chat, InactivityExpiresWhileTheBotTypesSlowly) {
  // 30 s a character: the greeting alone takes longer than the whole countdown.
  writeConfig("zOLVARASpeed = 30000\r\n");
  run();
  EXPECT_EQ(status, 4);
  const std::string tail = "\r\nInactivity time expired. Returning to BBS...\a\r\n";
  const std::string& sent = testLineSent();
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  EXPECT_EQ(conversation(), kGreeting);
  EXPECT_EQ(row(2), "Inactivity time expired. Returning to BBS...");
}

TEST_F(Chat, TimeUsedUpWhileTheCallerKeepsTyping) {
  writeDropFile("COM1", 2);
  writeConfig("zOLVARASpeed = 100\r\n");
  for (int i = 0; i < 200; ++i) testLineArrive("hello\r", 0);
  run();
  EXPECT_EQ(status, 5);
  const std::string tail = "\r\nYour time is over. Returning to BBS...\a\r\n";
  const std::string& sent = testLineSent();
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  EXPECT_EQ(session.timeLeft, 0);
}

TEST_F(Chat, CarrierLostWhileTheBotTypes) {
  writeConfig("zOLVARASpeed = 100\r\n");
  testLineArrive("hello\r", 0);
  // Paging ends at tick 36; the greeting then takes about two seconds to type.
  testLineDropCarrierAt(50);
  run();
  EXPECT_EQ(status, 3);
  EXPECT_NE(testStdout().find("Carrier Lost! Line dropped!"), std::string::npos);
  EXPECT_EQ(conversation(), kGreeting);
  EXPECT_EQ(testLinePending(), 6u);
}

}  // namespace
