// Paging the sysop: the bar, the bell, C at the console, the hand-over to the bot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/chat/paging.h"
#include "door/session/records.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "tests/door/harness.h"

namespace {

const std::string kEsc = "\x1b";

// The page step as the door takes it: the screen, then the bar until an answer.
void page() { ringSysop(showPageScreen()); }

size_t countOf(const std::string& s, char c) {
  size_t n = 0;
  for (char x : s) n += (x == c);
  return n;
}

TEST(PagingHours, InclusiveAndAcrossMidnight) {
  struct Case {
    int hour, start, end;
    bool within;
  } cases[] = {
      {22, 8, 22, true}, {23, 8, 22, false}, {8, 8, 22, true},  {7, 8, 22, false},
      {23, 22, 6, true}, {5, 22, 6, true},   {6, 22, 6, true},  {7, 22, 6, false},
      {21, 22, 6, false}, {0, 0, 24, true},  {23, 0, 24, true}, {12, 12, 12, true},
      {13, 12, 12, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(withinPagingHours(c.hour, c.start, c.end), c.within)
        << c.hour << " in " << c.start << ".." << c.end;
}

TEST(Paging, UnansweredPageSendsBarAndBellsThenTheBotAnswers) {
  startAnsiCaller();
  page();

  std::string expected = kEsc + "[2J";
  expected += kEsc + "[11;32H" + settings.colorStrings[1] + "Paging SysOp, wait";
  expected += settings.colorStrings[2];
  expected += kEsc + "[13;31H" + std::string(20, '\xB1');
  expected += kEsc + "[13;31H" + settings.colorStrings[3];
  for (int i = 0; i < 20; ++i) expected += "\xDB\x07";
  EXPECT_EQ(testLineSent(), expected);
  EXPECT_EQ(chat.mode, kBotAnswers);
  // One step per 18 ticks, the first 18 ticks after the start.
  EXPECT_EQ(biosTicks(), 20u * 18u);
  // The paging loop waited instead of spinning.
  EXPECT_GT(testWaitCalls(), 0u);
}

TEST(Paging, ConsoleHintIsLocalOnlyInBlackOnGrey) {
  startAnsiCaller();
  settings.pageLength = 1;
  page();
  const std::string hint =
      "    Press C to chat with user, otherwise the zOLVARA will assume control...    ";
  ASSERT_EQ(hint.size(), 79u);
  EXPECT_EQ(screenRow(25), hint + " ");
  EXPECT_EQ(localScreen.cells[24][0].attr, 112);
  EXPECT_EQ(localScreen.cells[24][78].attr, 112);
  EXPECT_EQ(testLineSent().find("Press C"), std::string::npos);
}

TEST(Paging, CAtTheConsoleEndsThePageForTheSysop) {
  for (uint16_t key : {uint16_t('C'), uint16_t('c')}) {
    startAnsiCaller();
    testKey(key, 100);
    page();
    EXPECT_EQ(chat.mode, kSysopAnswers) << char(key);
    // Steps at ticks 18, 36, 54, 72 and 90 came before the key.
    EXPECT_EQ(countOf(testLineSent(), '\xDB'), 5u) << char(key);
    EXPECT_EQ(biosTicks(), 100u);
    EXPECT_EQ(testKeysPending(), 0u);
  }
}

TEST(Paging, OtherKeysAreDroppedUnlessOneWaitsAtTheLastPoll) {
  startAnsiCaller();
  testKey('x', 50);
  testKey(0x2E00, 60);  // ALT-C: an extended key is read in two halves
  page();
  EXPECT_EQ(chat.mode, kBotAnswers);
  EXPECT_EQ(countOf(testLineSent(), '\xDB'), 20u);
  EXPECT_EQ(testKeysPending(), 0u);

  // A key that arrives with the last step is seen by the last poll: the sysop keeps the chat.
  startAnsiCaller();
  testKey('x', 20 * 18);
  page();
  EXPECT_EQ(chat.mode, kSysopAnswers);
  EXPECT_EQ(countOf(testLineSent(), '\xDB'), 20u);
}

TEST(Paging, BellOnlyWithSoundOnAndWithinPagingHours) {
  struct Case {
    int hour, start, end, sound;
    size_t bells;
  } cases[] = {
      {22, 8, 22, 1, 3}, {23, 8, 22, 1, 0}, {23, 22, 6, 1, 3},
      {5, 22, 6, 1, 3},  {7, 22, 6, 1, 0},  {12, 0, 24, 0, 0},
  };
  for (const Case& c : cases) {
    startAnsiCaller();
    LocalDateTime when{2026, 12, 21, c.hour, 59, 0, 1};
    testSetClock(when, 1798000000);
    settings.pageStartHour = c.start;
    settings.pageEndHour = c.end;
    settings.pageSound = c.sound;
    settings.pageLength = 3;
    page();
    EXPECT_EQ(countOf(testLineSent(), '\x07'), c.bells) << c.hour << " " << c.start << "-" << c.end;
    EXPECT_EQ(countOf(testLineSent(), '\xDB'), 3u);
  }
}

TEST(Paging, BarIsCentredByItsLength) {
  struct Case {
    int length;
    std::string at;
    size_t cells;
  } cases[] = {
      {60, "[13;11H", 60}, {1, "[13;40H", 1}, {0, "[13;41H", 0}, {-5, "[13;41H", 0},
  };
  for (const Case& c : cases) {
    startAnsiCaller();
    settings.pageLength = c.length;
    page();
    const std::string& sent = testLineSent();
    EXPECT_NE(sent.find(kEsc + c.at), std::string::npos) << c.length;
    EXPECT_EQ(countOf(sent, '\xB1'), c.cells) << c.length;
    EXPECT_EQ(countOf(sent, '\xDB'), c.cells) << c.length;
    EXPECT_EQ(chat.mode, kBotAnswers);
  }
}

TEST(Paging, EmptyOrNegativeBarEndsAfterTheFirstPass) {
  for (int length : {int(0), int(-1), int(-32768)}) {
    startAnsiCaller();
    settings.pageLength = length;
    page();
    EXPECT_EQ(biosTicks(), 0u) << length;
    EXPECT_EQ(testWaitCalls(), 0u) << length;
    EXPECT_EQ(chat.mode, kBotAnswers) << length;
  }
}

TEST(Paging, CallerBytesWaitForTheDialogWithoutStallingThePage) {
  startAnsiCaller();
  testLineArrive("hi", 5);
  settings.pageLength = 4;
  page();
  EXPECT_EQ(testLinePending(), 2u);
  EXPECT_EQ(countOf(testLineSent(), '\xDB'), 4u);
  EXPECT_EQ(biosTicks(), 4u * 18u);
  EXPECT_EQ(chat.mode, kBotAnswers);
}

TEST(Paging, PageScreenFileReplacesTheClearedScreen) {
  startAnsiCaller();
  std::strcpy(session.userFirstName, "Dennis");
  std::strcpy(settings.pageScreenBase, ZOLVARA_TEST_DATA "/chat/dEDUZIVO");
  settings.pageLength = 1;
  page();
  const std::string& sent = testLineSent();
  EXPECT_EQ(sent.rfind("Calling Dennis.", 0), 0u) << sent;
  EXPECT_EQ(sent.find(kEsc + "[2J"), std::string::npos);
  EXPECT_NE(sent.find("Paging SysOp, wait"), std::string::npos);
}

TEST(Paging, SlowOutputBeforeTheLoopFillsTheFirstCellInTheFirstPass) {
  // In local mode at 300 bps each byte takes 33 ms: the screen takes longer than a step, and
  // the step's time was taken before it was sent.
  resetDoor();
  session.termMode = TerminalType::kAnsi;
  loadColors();
  line.emulateBaudRate = 300;
  std::strcpy(settings.pageScreenBase, ZOLVARA_TEST_DATA "/chat/dEDUZIVO");
  settings.pageLength = 1;
  page();
  EXPECT_EQ(testWaitCalls(), 0u);
  EXPECT_EQ(localScreen.cells[12][39].ch, 0xDB);
}

}  // namespace
