// The dialog loop: echo and editing on both sides, word wrap, ALT-C, the time keys, redraw,
// and the ways a chat ends. The keyword groups have one response each, so every reply is known.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/chat/chatlog.h"
#include "door/chat/chatscreen.h"
#include "door/session/records.h"
#include "door/terminal/callerescape.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "tests/door/harness.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kEsc = "\x1b";
const std::string kRule(78, '=');
constexpr uint16_t kAltC = 0x2E00;
constexpr uint16_t kUp = 0x4800;
constexpr uint16_t kDown = 0x5000;

std::string at(int row, int column) {
  return kEsc + "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

struct Group {
  const char* keyword;
  const char* response;
};

const Group kGroups[] = {
    {"OPENING DIALOG", "Hello @U.\r\n"},
    {"ENDING DIALOG", "Bye.\r\n"},
    {"HELLO", "Hi there.\r\n"},
    {"NO KEYWORD", "Tell me more.\r\n"},
};

class Dialog : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    dir = freshTempDir("zolvara-dialog");
    ASSERT_FALSE(dir.empty());
    freshCaller();
  }

  // A caller on the scripted line with the four-group script, everything else at its start.
  void freshCaller() {
    resetDoor();
    line.port = 1;
    openLine();
    startCaller();
    useGroups(4);
    std::remove(settings.logPath);  // each case of a table starts its own log
  }

  void TearDown() override {
    std::remove((dir + "/zOLVARA.NDX").c_str());
    std::remove((dir + "/zOLVARA.LOG").c_str());
    rmdir(dir.c_str());
  }

  void startCaller() {
    session.termMode = TerminalType::kAnsi;
    session.timeLeft = 60;
    session.baudRate = 9600;
    session.securityLevel = 50;
    std::strcpy(session.bbsName, "Harbor Light BBS");
    std::strcpy(session.userFirstName, "Dennis");
    std::strcpy(session.userFullName, "Dennis Ruiz");
    std::strcpy(session.userLocation, "Tidewater, Va");
    std::strcpy(session.sysopFirstName, "Marta");
    std::strcpy(session.sysopFullName, "Marta Kovacs");
    loadColors();
    settings.typingDelay = 0;
    settings.errorLevel = 0;  // below what the configuration allows: no typing errors
    settings.saveLog = 1;
    std::snprintf(settings.logPath, kPathSize, "%s/zOLVARA.LOG", dir.c_str());
    std::snprintf(settings.ndxPath, kPathSize, "%s/zOLVARA.NDX", dir.c_str());
  }

  // The first count groups of kGroups, each with its one response.
  void useGroups(int count) {
    static KeywordTable table;
    std::memset(&table, 0, sizeof table);
    std::string ndx;
    for (int g = 0; g < count; ++g) {
      KeywordGroup& group = table.groups[g];
      group.keywordCount = 1;
      group.responseCount = 1;
      std::strcpy(group.keywords[0], kGroups[g].keyword);
      group.responseOffsets[0] = static_cast<uint32_t>(ndx.size());
      ndx += kGroups[g].response;
    }
    setDoorTable(table);
    std::ofstream(settings.ndxPath, std::ios::binary) << ndx;
    settings.groupsInUse = kMaxGroups;
  }

  // Draws the chat screen for the given side and runs the dialog; the caller's bytes and the
  // console keys are scripted beforehand.
  void run(int mode) {
    chat.mode = mode;
    drawChatScreen();
    testLineClearSent();
    runDialog();
  }

  std::string log() { return filebytes::readFile(settings.logPath); }

  // The log after the chat's header entry.
  std::string conversation() {
    std::string all = log();
    size_t first = all.find(kRule + "\n");
    size_t second = all.find(kRule + "\n", first + 1);
    if (second == std::string::npos) return "";
    return all.substr(second + kRule.size() + 1);
  }

  static std::string row(int r) {
    char text[kScreenColumns + 1];
    screenRowText(r, text);
    return text;
  }

  // The text of a window row: columns 3 to 77 of the default windows, trailing blanks cut.
  static std::string windowRow(int r) {
    std::string s = row(r).substr(2, 75);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  static std::string screenText() {
    std::string all;
    for (int r = 1; r <= kScreenRows; ++r) all += row(r) + "\n";
    return all;
  }
};

std::string c(int slot) { return settings.colorStrings[slot]; }

TEST_F(Dialog, BotAnswersTheCallersLine) {
  testLineArrive("hello\r");
  testLineArrive("\x1b", 100);
  run(kBotAnswers);

  std::string expected = at(4, 3) + c(6) + "Hello Dennis." + at(5, 3) + at(15, 3);
  expected += at(15, 3) + c(5) + "hello" + at(16, 3);
  expected += at(6, 3) + c(6) + "Hi there." + at(7, 3) + at(16, 3);
  expected += at(16, 3) + c(5);
  expected += at(8, 3) + c(6) + "Bye." + at(9, 3) + at(16, 3);
  EXPECT_EQ(testLineSent(), expected);
  EXPECT_EQ(conversation(),
            "Co-SysOp zOLVARA: Hello Dennis.\r\n"
            "     User Dennis: hello\n\n"
            "Co-SysOp zOLVARA: Hi there.\r\n"
            "Co-SysOp zOLVARA: Bye.\r\n");
  EXPECT_EQ(chat.mode, kChatEnded);
  EXPECT_EQ(chat.userWindow.cursorRow, 16);
  EXPECT_EQ(chat.userWindow.cursorColumn, 3);
  EXPECT_EQ(testDelayedMs(), 500u);
  EXPECT_EQ(log().rfind("\n" + kRule + "\nDennis Ruiz of Tidewater, Va entered zOLVARA\n", 0), 0u);
}

TEST_F(Dialog, SysopAnswersAndTheCursorGoesBackAndForth) {
  testLineArrive("hi\r", 10);
  testKeys("yo\r", 20);
  testLineArrive("\x1b", 30);
  run(kSysopAnswers);

  std::string expected = at(4, 3) + c(6) + "Hello Dennis." + at(5, 3) + at(15, 3);
  expected += at(15, 3) + c(5) + "hi" + at(16, 3) + at(6, 3);
  expected += at(6, 3) + c(6) + "yo" + at(7, 3) + at(16, 3);
  expected += at(16, 3) + c(5);
  expected += at(7, 3) + c(6) + "Bye." + at(8, 3) + at(16, 3);
  EXPECT_EQ(testLineSent(), expected);
  EXPECT_EQ(conversation(),
            "SysOp Marta: Hello Dennis.\r\n\n"
            "User Dennis: hi\n\n"
            "SysOp Marta: yo\n"
            "Co-SysOp zOLVARA: Bye.\r\n");
}

TEST_F(Dialog, LocalSysopKeysEchoInBothWindowsAndLogOnce) {
  resetDoor();
  startCaller();
  useGroups(4);
  testKeys("ab\r", 10);
  testKey(27, 20);
  run(kSysopAnswers);
  EXPECT_EQ(windowRow(15), "ab");
  EXPECT_EQ(windowRow(6), "ab");
  EXPECT_EQ(conversation(),
            "SysOp Marta: Hello Dennis.\r\n\n"
            "SysOp Marta: ab\n"
            "Co-SysOp zOLVARA: Bye.\r\n");
  EXPECT_EQ(testLineSent(), "");
}

TEST_F(Dialog, LocalKeysAreTheCallersWhileTheBotAnswers) {
  resetDoor();
  startCaller();
  useGroups(4);
  testKeys("hello\r", 10);
  testKey(27, 20);
  run(kBotAnswers);
  EXPECT_EQ(windowRow(15), "hello");
  EXPECT_EQ(windowRow(6), "Hi there.");
  EXPECT_EQ(conversation(),
            "Co-SysOp zOLVARA: Hello Dennis.\r\n"
            "     User Dennis: hello\n\n"
            "Co-SysOp zOLVARA: Hi there.\r\n"
            "Co-SysOp zOLVARA: Bye.\r\n");
}

TEST_F(Dialog, ConsoleOrdinaryKeysDoNothingWhileTheBotAnswers) {
  testKeys("a\b\r\x12\x17", 10);
  testKey(27, 20);
  run(kBotAnswers);
  EXPECT_EQ(testKeysPending(), 0u);
  // Only ESC is taken; as an ordinary key it moves the cursor to the bot window first.
  std::string expected = at(4, 3) + c(6) + "Hello Dennis." + at(5, 3) + at(15, 3);
  expected += at(6, 3) + c(6);
  expected += at(6, 3) + c(6) + "Bye." + at(7, 3) + at(15, 3);
  EXPECT_EQ(testLineSent(), expected);
  EXPECT_EQ(windowRow(4), "Hello Dennis.");
}

// ---- The caller's keys: escape sequences and DEL ------------------------------------------

// What goes out and what is logged when the caller types "hello", Enter, and later ESC alone.
std::string helloTranscript() {
  std::string sent = at(4, 3) + c(6) + "Hello Dennis." + at(5, 3) + at(15, 3);
  sent += at(15, 3) + c(5) + "hello" + at(16, 3);
  sent += at(6, 3) + c(6) + "Hi there." + at(7, 3) + at(16, 3);
  sent += at(16, 3) + c(5);
  sent += at(8, 3) + c(6) + "Bye." + at(9, 3) + at(16, 3);
  return sent;
}
const char kHelloConversation[] =
    "Co-SysOp zOLVARA: Hello Dennis.\r\n"
    "     User Dennis: hello\n\n"
    "Co-SysOp zOLVARA: Hi there.\r\n"
    "Co-SysOp zOLVARA: Bye.\r\n";

struct Arrival {
  const char* bytes;
  uint32_t tick;
};

// A key sequence of the caller's terminal inside "hello" is read whole and leaves no trace:
// not on the screen, not in the log, not in the line buffer, and the chat goes on.
TEST_F(Dialog, CallersKeySequencesAreReadWholeAndIgnored) {
  const uint32_t gap = kEscapeGapTicks;
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
  } cases[] = {
      {"cursor up", {{"he\x1b[Allo\r", 10}}},
      {"application cursor down", {{"he\x1bOBllo\r", 10}}},
      {"ctrl right", {{"he\x1b[1;5Cllo\r", 10}}},
      {"delete key", {{"he\x1b[3~llo\r", 10}}},
      {"shift tab", {{"he\x1b[Zllo\r", 10}}},
      {"Linux console F1", {{"he\x1b[[Allo\r", 10}}},
      {"SS3 with a modifier", {{"he\x1bO2Pllo\r", 10}}},
      {"bracketed paste start", {{"he\x1b[200~llo\r", 10}}},
      {"mouse report", {{"he\x1b[<0;41;12Mllo\r", 10}}},
      {"split across reads", {{"he\x1b[", 10}, {"1;5", 12}, {"Dllo\r", 14}}},
      {"each byte at the end of the gap", {{"he\x1b", 10}, {"[", 10 + gap}, {"A", 10 + 2 * gap},
                                           {"llo\r", 10 + 2 * gap}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    freshCaller();
    for (const Arrival& a : k.arrivals) testLineArrive(a.bytes, a.tick);
    testLineArrive("\x1b", 200);
    run(kBotAnswers);
    EXPECT_EQ(testLineSent(), helloTranscript());
    EXPECT_EQ(conversation(), kHelloConversation);
    EXPECT_EQ(testLinePending(), 0u);
    EXPECT_EQ(chat.mode, kChatEnded);
    EXPECT_EQ(testDelayedMs(), 500u);  // the waits for the sequence slept on the line
  }
}

// ESC alone ends the chat once nothing followed it within the gap; what came later stays.
TEST_F(Dialog, AnEscIsAloneWhenTheGapPassesEmpty) {
  const uint32_t gap = kEscapeGapTicks;
  struct Case {
    uint32_t restAt;
    bool chatGoesOn;
  } cases[] = {{10, true}, {10 + gap, true}, {10 + gap + 1, false}, {100, false}};
  // Where the clock stands after a chat that an ESC at tick 10 ended. The gap was slept
  // through in one wait, not polled for.
  testLineArrive("\x1b", 10);
  run(kBotAnswers);
  const uint32_t endedAtTen = biosTicks();
  EXPECT_GE(endedAtTen, 10 + gap);
  EXPECT_EQ(testWaitCalls(), 2u) << "one wait for the ESC, one for the gap";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.restAt);
    freshCaller();
    testLineArrive("\x1b", 10);
    testLineArrive("[A", k.restAt);
    testLineArrive("\x1b", 300);
    run(kBotAnswers);
    EXPECT_EQ(conversation(), "Co-SysOp zOLVARA: Hello Dennis.\r\nCo-SysOp zOLVARA: Bye.\r\n");
    EXPECT_EQ(testLinePending(), k.chatGoesOn ? 0u : 3u);
    // Ended by the ESC at tick 10, or by the one at tick 300.
    EXPECT_EQ(biosTicks(), endedAtTen + (k.chatGoesOn ? 290 : 0));
  }
}

// After ESC, a byte that cannot continue a sequence is the caller's next key; a sequence broken
// off by one keeps its bytes so far from the line and leaves the breaking byte there.
TEST_F(Dialog, WhatAnEscOrABrokenSequenceLeavesOnTheLine) {
  struct Case {
    const char* typed;
    const char* row15;
    bool ended;
  } cases[] = {
      {"\x1bxy", "xy", false},          // an ALT key: the ESC is dropped
      {"a\x1b\x1b", "a", true},         // ESC ESC: the second one alone ends the chat
      {"a\x1b[1\bz", "z", false},       // broken by a backspace, which rubs out the a
      {"a\x1b[1\x7fz", "z", false},     // and likewise by DEL
      {"a\x1b[2\x1b", "a", true},       // broken by an ESC, alone
      {"a\x1bO\xe9z", "a\xe9z", false}, // a character above 7Eh is typed
      {"a\x1b[", "a", false},            // ESC [ with nothing after: a sequence, not ESC
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    freshCaller();
    testLineArrive(k.typed, 10);
    testLineArrive("\x1b", 100);
    run(kBotAnswers);
    EXPECT_EQ(windowRow(15), k.row15);
    EXPECT_EQ(testLinePending(), k.ended ? 1u : 0u);  // the ESC at tick 100
    EXPECT_EQ(chat.callerLength, static_cast<int>(std::strlen(k.row15)));
  }
}

// At the console in local mode the keyboard decoder has settled ESC already: it ends the chat
// at once, and a key right behind it is not taken for part of a sequence.
TEST_F(Dialog, ALocalEscEndsTheChatWithoutAGap) {
  resetDoor();
  startCaller();
  useGroups(4);
  testKey(27, 10);
  testKeys("[A", 10);
  run(kBotAnswers);
  EXPECT_EQ(chat.mode, kChatEnded);
  EXPECT_EQ(testKeysPending(), 2u);
  EXPECT_EQ(testWaitCalls(), 1u) << "only the wait for the ESC";
}

// A sequence longer than any key is given up after its first bytes; the rest is typed.
TEST_F(Dialog, AnEndlessSequenceIsBounded) {
  std::string typed = "\x1b[" + std::string(kEscapeMaxBytes + 8, '1') + "A";
  testLineArrive(typed.c_str(), 10);
  testLineArrive("\x1b", 100);
  run(kBotAnswers);
  // ESC [ and 31 digits were the sequence.
  EXPECT_EQ(windowRow(15), std::string(9, '1') + "A");
  EXPECT_EQ(testLinePending(), 0u);
}

// The sysop's key waiting while the caller's sequence comes in: the sequence is still read
// whole, the sysop's key is still handled, and the wait for the caller slept on.
TEST_F(Dialog, ASysopKeyDuringACallersSequence) {
  testLineArrive("\x1b[", 10);
  testKey(kUp, 10);
  testLineArrive("A", 13);
  testLineArrive("\x1b", 100);
  run(kBotAnswers);
  EXPECT_EQ(session.timeLeft, 61);
  EXPECT_EQ(testLinePending(), 0u);
  EXPECT_EQ(windowRow(15), "");
  EXPECT_EQ(conversation(), "Co-SysOp zOLVARA: Hello Dennis.\r\nCo-SysOp zOLVARA: Bye.\r\n");
}

// Carrier lost while the door waits for what follows an ESC: no wait, the chat ends, and the
// goodbye finds the line gone.
TEST_F(Dialog, CarrierLostAfterAnEsc) {
  testLineArrive("\x1b", 10);
  testLineDropCarrierAt(12);
  try {
    run(kBotAnswers);
    FAIL() << "the dialog ended normally";
  } catch (const TestExit& e) {
    EXPECT_EQ(e.status, 3);
  }
}

// DEL rubs out like backspace, from the caller, from the sysop, and at the console in local mode.
TEST_F(Dialog, DelIsBackspaceOnBothSides) {
  for (const char* rubOut : {"\b", "\x7f"}) {
    SCOPED_TRACE(rubOut[0] == 8 ? "BS" : "DEL");
    const std::string typed = std::string("ab") + rubOut + rubOut + "X\r";

    freshCaller();
    testLineArrive(typed.c_str(), 10);
    testLineArrive("\x1b", 20);
    run(kBotAnswers);
    std::string sent = at(4, 3) + c(6) + "Hello Dennis." + at(5, 3) + at(15, 3);
    sent += at(15, 3) + c(5) + "ab\b \b\b \bX" + at(16, 3);
    sent += at(6, 3) + c(6) + "Tell me more." + at(7, 3) + at(16, 3);
    sent += at(16, 3) + c(5);
    sent += at(8, 3) + c(6) + "Bye." + at(9, 3) + at(16, 3);
    EXPECT_EQ(testLineSent(), sent);
    EXPECT_EQ(conversation(),
              "Co-SysOp zOLVARA: Hello Dennis.\r\n"
              "     User Dennis: X\n\n"
              "Co-SysOp zOLVARA: Tell me more.\r\n"
              "Co-SysOp zOLVARA: Bye.\r\n");

    freshCaller();
    testKeys(typed.c_str(), 10);
    testLineArrive("\x1b", 20);
    run(kSysopAnswers);
    EXPECT_NE(testLineSent().find(c(6) + "ab\b \b\b \bX"), std::string::npos);
    EXPECT_NE(conversation().find("SysOp Marta: X\n"), std::string::npos);

    resetDoor();
    startCaller();
    useGroups(4);
    testKeys(typed.c_str(), 10);
    testKey(27, 20);
    run(kSysopAnswers);
    EXPECT_EQ(windowRow(15), "X");
    EXPECT_EQ(windowRow(6), "X");
    EXPECT_NE(conversation().find("SysOp Marta: X\n"), std::string::npos);
  }
}

TEST_F(Dialog, EscAtTheConsoleEndsTheChatForEitherSide) {
  for (int mode : {kBotAnswers, kSysopAnswers}) {
    freshCaller();
    testKey(27, 10);
    run(mode);
    EXPECT_EQ(chat.mode, kChatEnded);
    EXPECT_EQ(windowRow(6), "Bye.") << mode;
  }
}

TEST_F(Dialog, The511thCharacterCompletesTheCallersLine) {
  std::string line;
  while (line.size() < 510) line += "hello ";
  line += 'h';  // the 511th character
  testLineArrive(line.c_str(), 10);
  testLineArrive("z\x1b", 20);
  run(kBotAnswers);

  std::vector<char> folded(2 * line.size() + 1);
  wrapForLog(line.c_str(), 62, folded.data(), static_cast<int>(folded.size()));
  std::string callerEntry = "     User Dennis: ";
  for (const char* p = folded.data(); *p; ++p)
    callerEntry += *p == '|' ? "\n" + std::string(18, ' ') : std::string(1, *p);
  EXPECT_EQ(conversation(), "Co-SysOp zOLVARA: Hello Dennis.\r\n" + callerEntry + "\n\n" +
                                "Co-SysOp zOLVARA: Hi there.\r\n"
                                "Co-SysOp zOLVARA: Bye.\r\n");
  // Twelve words a row; the 511th character is on row 22, and typing goes on beside it.
  EXPECT_EQ(windowRow(21), "hello hello hello hello hello hello hello hello hello hello hello hello");
  EXPECT_EQ(windowRow(22), "hello hz");
  EXPECT_EQ(chat.callerLength, 1);
  EXPECT_STREQ(chatText.callerBuffer, "z");
}

TEST_F(Dialog, The511thCharacterCompletesTheSysopsLine) {
  std::string line(511, 'q');
  testKeys(line.c_str(), 10);
  testKey(27, 20);
  run(kSysopAnswers);
  std::string all = conversation();
  // One sysop entry of 511 characters, folded at 80 - 13 = 67 columns.
  std::string entry = "SysOp Marta: ";
  for (size_t i = 0; i < 511; i += 67) {
    if (i) entry += "\n" + std::string(13, ' ');
    entry += std::string(std::min<size_t>(67, 511 - i), 'q');
  }
  EXPECT_EQ(all, "SysOp Marta: Hello Dennis.\r\n\n" + entry + "\n" + "Co-SysOp zOLVARA: Bye.\r\n");
  EXPECT_EQ(chat.sysopLength, 0);
}

TEST_F(Dialog, WordWrapInTheUserWindow) {
  struct Case {
    std::string typed;
    std::string row15, row16, row17;
  } cases[] = {
      // The partial word moves to the next row.
      {std::string(70, 'a') + " bcdefgh", std::string(70, 'a'), "bcdefgh", ""},
      // A blank at the right edge only starts a new row.
      {std::string(74, 'x') + " y", std::string(74, 'x'), "y", ""},
      // A word as wide as the window is broken at the edge.
      {std::string(80, 'z'), std::string(75, 'z'), std::string(5, 'z'), ""},
      {"w " + std::string(76, 'q'), "w", std::string(75, 'q'), "q"},
  };
  for (const Case& k : cases) {
    freshCaller();
    testLineArrive(k.typed.c_str(), 10);
    testLineArrive("\x1b", 20);
    run(kBotAnswers);
    EXPECT_EQ(windowRow(15), k.row15) << k.typed;
    EXPECT_EQ(windowRow(16), k.row16) << k.typed;
    EXPECT_EQ(windowRow(17), k.row17) << k.typed;
  }

  // The exact bytes of a carried word: rubbed out, then typed again on the next row.
  freshCaller();
  testLineArrive((std::string(70, 'a') + " bcdefgh").c_str(), 10);
  testLineArrive("\x1b", 20);
  run(kBotAnswers);
  EXPECT_NE(testLineSent().find(" bcde\b \b\b \b\b \b\b \b" + at(16, 3) + "bcdefgh"), std::string::npos);
}

TEST_F(Dialog, WordWrapInTheBotWindowForTheSysop) {
  testKeys((std::string(70, 'a') + " bcdefgh").c_str(), 10);
  testKey(27, 20);
  run(kSysopAnswers);
  EXPECT_EQ(windowRow(6), std::string(70, 'a'));
  EXPECT_EQ(windowRow(7), "bcdefghBye.");
}

TEST_F(Dialog, BackspaceStaysWithinTheLineAndTheRow) {
  // Backspace on an empty line sends nothing; within the line it rubs out.
  testLineArrive("\bab\b\bX\r", 10);
  testLineArrive("\x1b", 20);
  run(kBotAnswers);
  EXPECT_EQ(windowRow(15), "X");
  EXPECT_NE(conversation().find("     User Dennis: X\n\n"), std::string::npos);
  EXPECT_NE(testLineSent().find(at(15, 3) + c(5) + "ab\b \b\b \bX"), std::string::npos);

  // At the left column of a wrapped row the line's earlier characters stay.
  freshCaller();
  testLineArrive((std::string(75, 'z') + "\b\b\r").c_str(), 10);
  testLineArrive("\x1b", 20);
  run(kBotAnswers);
  EXPECT_EQ(testLineSent().find("\b \b"), std::string::npos);
  EXPECT_NE(conversation().find("     User Dennis: " + std::string(62, 'z') + "\n" +
                                std::string(18, ' ') + std::string(13, 'z') + "\n\n"),
            std::string::npos);
}

TEST_F(Dialog, AltCBothWaysKeepsTheCallersLine) {
  testLineArrive("par", 5);
  testKey(kAltC, 10);
  testLineArrive("t\r", 15);
  testKeys("ok\r", 20);
  testKey(kAltC, 25);
  testLineArrive("hello\r", 30);
  testLineArrive("\x1b", 35);
  run(kBotAnswers);

  EXPECT_EQ(conversation(),
            "Co-SysOp zOLVARA: Hello Dennis.\r\n"
            "SysOp Marta: * SysOp took control of chat *\n             \n"
            "User Dennis: part\n\n"
            "SysOp Marta: ok\n"
            "Co-SysOp zOLVARA: * Chat control returned to zOLVARA *\n                  "
            "     User Dennis: hello\n\n"
            "Co-SysOp zOLVARA: Hi there.\r\n"
            "Co-SysOp zOLVARA: Bye.\r\n");
  EXPECT_EQ(windowRow(15), "part");
  EXPECT_EQ(windowRow(16), "hello");
  // The reply's line end scrolled the bot window by half.
  const char* bot[] = {"ok", "* Chat control returned to zOLVARA *", "", "Hi there.", "", "Bye.",
                       "", ""};
  for (int r = 0; r < 8; ++r) EXPECT_EQ(windowRow(4 + r), bot[r]) << "row " << 4 + r;
  // The label follows the mode only at the next drawing.
  EXPECT_EQ(row(3).substr(7, 19), "[Co-SysOp: zOLVARA]");
}

TEST_F(Dialog, AltCLeavesTheCallersLineAsItIs) {
  testLineArrive("abc", 5);
  testKey(kAltC, 10);
  testKey(27, 20);
  run(kBotAnswers);
  EXPECT_EQ(chat.callerLength, 3);
  EXPECT_STREQ(chatText.callerBuffer, "abc");
  EXPECT_EQ(chat.userWindow.cursorColumn, 6);
}

TEST_F(Dialog, SysopEnterOnAnEmptyLineLogsNothing) {
  // Neither the greeting nor the ALT-C message is logged again under the sysop's name.
  testKey('\r', 10);
  testKey(kAltC, 20);
  testKey(kAltC, 30);
  testKey('\r', 40);
  testKey(27, 50);
  run(kSysopAnswers);
  EXPECT_EQ(conversation(),
            "SysOp Marta: Hello Dennis.\r\n\n"
            "Co-SysOp zOLVARA: * Chat control returned to zOLVARA *\n                  "
            "SysOp Marta: * SysOp took control of chat *\n             \n"
            "Co-SysOp zOLVARA: Bye.\r\n");
}

TEST_F(Dialog, AltCAfterTheCallersEscInTheSamePassKeepsTheChatEnded) {
  testLineArrive("\x1b", 10);
  testKey(kAltC, 10);
  run(kBotAnswers);
  EXPECT_EQ(chat.mode, kChatEnded);
  EXPECT_EQ(conversation(), "Co-SysOp zOLVARA: Hello Dennis.\r\nCo-SysOp zOLVARA: Bye.\r\n");
}

TEST_F(Dialog, ArrowsChangeTheTimeLeft) {
  testKey(kUp, 10);
  testKey(kUp, 11);
  testKey(kDown, 12);
  testKey(27, 20);
  run(kBotAnswers);
  EXPECT_EQ(session.timeLeft, 61);
  EXPECT_EQ(row(23).substr(34, 9), "[061 min]");
  EXPECT_NE(testLineSent().find(kEsc + "[s" + at(23, 35) + c(3) + "[" + c(1) + "062 min" + c(3) +
                                "]" + kEsc + "[u"),
            std::string::npos);
}

// The sysop's Up arrow stops at the most minutes a drop file can give: one more would read as
// a negative allowance on the console and in the next charge, and end the chat at once.
TEST_F(Dialog, UpStopsAtTheMostMinutesADropFileGives) {
  session.timeLeft = 32766;
  for (uint32_t tick : {10, 11, 12}) testKey(kUp, tick);
  testKey(27, 20);
  run(kBotAnswers);
  EXPECT_EQ(session.timeLeft, 32767);
  EXPECT_EQ(row(23).substr(34, 11), "[32767 min]");
  EXPECT_EQ(testLineSent().find("-32768"), std::string::npos);
}

TEST_F(Dialog, DownToOneMinuteEndsTheDialog) {
  session.timeLeft = 3;
  testKey(kDown, 10);
  testKey(kDown, 11);
  run(kBotAnswers);
  EXPECT_EQ(session.timeLeft, 1);
  EXPECT_EQ(chat.mode, kChatEnded);
  EXPECT_EQ(windowRow(6), "Bye.");
  EXPECT_EQ(session.minutesUsed, 0);
}

TEST_F(Dialog, InactivityEndsTheDialogAMinuteBeforeItsFatalEnd) {
  run(kBotAnswers);
  EXPECT_EQ(session.minutesUsed, 4);
  EXPECT_EQ(session.inactivityLeft, 1);
  EXPECT_EQ(windowRow(6), "Bye.");

  // Input restores the countdown to its value at the dialog's start.
  freshCaller();
  testLineArrive("a", 3 * 1080 + 10);
  run(kBotAnswers);
  EXPECT_EQ(session.minutesUsed, 7);
  EXPECT_EQ(session.inactivityLeft, 1);
}

TEST_F(Dialog, TimeRunningOutEndsTheDialog) {
  session.timeLeft = 3;
  run(kBotAnswers);
  EXPECT_EQ(session.minutesUsed, 2);
  EXPECT_EQ(session.timeLeft, 1);
  EXPECT_EQ(chat.mode, kChatEnded);
}

TEST_F(Dialog, TimeUsedUpWhileTheCallerTypesIsFatal) {
  // Input at every poll keeps the dialog's own end test from running: the lines wait while
  // the bot types its slow replies.
  session.timeLeft = 2;
  settings.typingDelay = 100;
  for (int i = 0; i < 200; ++i) testLineArrive("hello\r", 1080);
  try {
    run(kBotAnswers);
    FAIL() << "the dialog ended normally";
  } catch (const TestExit& e) {
    EXPECT_EQ(e.status, 5);
  }
}

TEST_F(Dialog, RedrawFromEitherSideRestoresTheScreen) {
  struct Case {
    int mode;
    bool fromConsole;
  } cases[] = {{kBotAnswers, false}, {kSysopAnswers, false}, {kSysopAnswers, true}};
  for (const Case& k : cases) {
    std::string screens[2];
    for (int redraw = 0; redraw < 2; ++redraw) {
      freshCaller();
      testLineArrive("hello\r", 10);
      testKeys("yo", 12);
      testLineArrive("ab", 14);
      if (redraw && k.fromConsole) testKey(0x12, 16);
      if (redraw && !k.fromConsole) testLineArrive("\x12", 16);
      testLineArrive("c", 18);
      testKeys("d", 19);
      testLineArrive("\x1b", 20);
      run(k.mode);
      screens[redraw] = screenText();
      for (int r = 1; r <= 23; ++r)
        for (int col = 1; col <= 80; ++col)
          screens[redraw] += char(localScreen.cells[r - 1][col - 1].attr);
    }
    EXPECT_EQ(screens[1], screens[0]) << k.mode << k.fromConsole;
  }
}

// The bot window fills and scrolls, then either side redraws: an AVATAR caller's screen comes
// back exactly as an ANSI caller's does.
TEST_F(Dialog, ScrollAndRedrawRestoreTheScreenForAnsiAndAvatar) {
  for (int mode : {1, 2}) {
    std::string screens[2];
    for (int redraw = 0; redraw < 2; ++redraw) {
      freshCaller();
      session.termMode = static_cast<TerminalType>(mode);
      loadColors();
      for (uint32_t t = 10; t < 15; ++t) testLineArrive("hello\r", t);
      if (redraw) testLineArrive("\x12", 16);
      testLineArrive("\x1b", 20);
      run(kBotAnswers);
      screens[redraw] = screenText();
      for (int r = 1; r <= 23; ++r)
        for (int col = 1; col <= 80; ++col)
          screens[redraw] += char(localScreen.cells[r - 1][col - 1].attr);
    }
    EXPECT_EQ(screens[1], screens[0]) << "termMode " << mode;
    EXPECT_EQ(windowRow(4), "Hi there.") << "the window scrolled";
  }
}

// An ASCII caller gets text only: no escape sequence and no AVATAR code, whatever happens.
TEST_F(Dialog, AnAsciiCallerGetsNoControlSequences) {
  session.termMode = TerminalType::kAscii;
  loadColors();
  for (uint32_t t = 10; t < 15; ++t) testLineArrive("hello\r", t);
  testLineArrive("\x12", 16);
  testKey(0x2E00, 17);
  testLineArrive("\x1b", 20);
  run(kBotAnswers);
  const std::string& sent = testLineSent();
  EXPECT_EQ(sent.find_first_of(std::string("\x1b\x16\x19", 3)), std::string::npos);
  EXPECT_NE(sent.find("Hi there."), std::string::npos);
  EXPECT_NE(sent.find("* SysOp took control of chat *"), std::string::npos);
}

TEST_F(Dialog, RedrawKeepsCursorsAndSendsTheWindowsAgain) {
  testLineArrive("hel", 10);
  testLineArrive("\x12", 12);
  testLineArrive("\x1b", 20);
  run(kBotAnswers);
  const std::string& sent = testLineSent();
  size_t redraw = sent.find(kEsc + "[2J");
  ASSERT_NE(redraw, std::string::npos);
  EXPECT_NE(sent.find("Hello Dennis.", redraw), std::string::npos);
  EXPECT_NE(sent.find("hel", redraw), std::string::npos);
  EXPECT_EQ(windowRow(15), "hel");
  EXPECT_EQ(chat.userWindow.cursorColumn, 6);
}

TEST_F(Dialog, CtrlWClearsTheSidesOwnWindow) {
  testLineArrive("abc\x17x", 10);
  testKeys("yz\x17", 12);
  testLineArrive("\x1b", 20);
  run(kSysopAnswers);
  EXPECT_EQ(windowRow(15), "x");
  EXPECT_EQ(windowRow(4), "Bye.");
  EXPECT_EQ(windowRow(6), "");
}

TEST_F(Dialog, NoReplyTypesThePreviousTextAgain) {
  useGroups(3);  // no fallback group
  testLineArrive("what\r", 10);
  testLineArrive("\x1b", 20);
  run(kBotAnswers);
  EXPECT_EQ(windowRow(6), "Hello Dennis.");
  EXPECT_EQ(conversation(),
            "Co-SysOp zOLVARA: Hello Dennis.\r\n"
            "     User Dennis: what\n\n"
            "Co-SysOp zOLVARA: Bye.\r\n");
}

TEST_F(Dialog, WindowsLargerThanTheImagesAreRedrawnInPart) {
  chat.botWindow = {2, 2, 15, 79, 2, 2};  // 14 rows of 78 cells: 1092, the image holds 12 rows
  chat.userWindow = {17, 2, 22, 79, 17, 2};
  chat.mode = kBotAnswers;
  drawChatScreen();
  for (int r = 2; r <= 15; ++r) {
    gotoXY(r, 2);
    sendText("row %02d", r);
  }
  redrawChat();
  for (int r = 2; r <= 13; ++r) EXPECT_EQ(row(r).substr(1, 6), "row " + std::string(r < 10 ? "0" : "") + std::to_string(r));
  EXPECT_EQ(row(14).substr(1, 6), "      ");
  EXPECT_EQ(row(15).substr(1, 6), "      ");
  EXPECT_EQ(chat.botWindow.cursorRow, 2);
}

TEST_F(Dialog, ClosingScreen) {
  showClosingScreen();
  EXPECT_EQ(testLineSent(), kEsc + "[0;2;37;40m" + kEsc + "[2J" + c(3) + "  Returning to " + c(1) +
                                "Harbor Light BBS\r\n");
  EXPECT_EQ(testDelayedMs(), 2000u);
}

}  // namespace
