// Typing a reply into the bot window, and clearing and scrolling the chat windows: the exact
// bytes the caller receives (ANSI, port open) and what the local screen shows afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "door/engine/random.h"
#include "harness.h"
#include "platform/console.h"
#include "platform/screen.h"

namespace {

const std::string kBotColor = "\x1b[0;1;34;40m";   // attribute 09h
const std::string kUserColor = "\x1b[0;1;37;44m";  // attribute 1Fh

std::string at(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string blanks(int n) { return std::string(n, ' '); }

// What resendRegion sends for cells that all carry one attribute: the colour once, then each
// row's characters after a cursor move.
std::string resent(int top, int left, const std::vector<std::string>& rows,
                   const std::string& color) {
  std::string s;
  for (size_t i = 0; i < rows.size(); ++i) {
    s += at(top + static_cast<int>(i), left);
    if (i == 0) s += color;
    s += rows[i];
  }
  return s;
}

// The window's columns of a screen row, trailing blanks dropped.
std::string windowText(int row, int left = 3, int right = 77) {
  std::string s = screenRow(row).substr(left - 1, right - left + 1);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

class Typing : public ::testing::Test {
 protected:
  void SetUp() override {
    resetDoor();
    line.port = 1;
    openLine();
    session.termMode = TerminalType::kAnsi;
    colorSequence(0x09, settings.colorStrings[kColorBotText]);
    colorSequence(0x1F, settings.colorStrings[kColorUserText]);
    randomInit(0);
    testLineClearSent();
  }

  void reply(const char* text) {
    typeReply(text);
  }

  // Fills the bot window in its colour, then forgets those bytes.
  void clearBot() {
    clearChatWindow(1);
    testLineClearSent();
  }
};

// The documented sequences for "Hello there": which characters get an extra one, and which.
struct HelloCase {
  uint16_t seed;
  const char* typed;  // what the line receives between the colour and the line break
  int extras;
};

void PrintTo(const HelloCase& c, std::ostream* os) { *os << "seed " << c.seed; }

class HelloThere : public Typing, public ::testing::WithParamInterface<HelloCase> {};

TEST_P(HelloThere, TypesCharactersExtrasAndBackspacesExactly) {
  const HelloCase& c = GetParam();
  randomInit(c.seed);
  reply("Hello there\r\n");
  EXPECT_EQ(testLineSent(), at(4, 3) + kBotColor + c.typed + at(5, 3) + at(15, 3));
  EXPECT_EQ(testDelayedMs(), 11u + 2u * c.extras);  // typingDelay 1
  EXPECT_EQ(windowText(4), "Hello there");
  EXPECT_EQ(windowText(5), "");
  // The CR starts row 5, the end of the reply row 6; the caller's cursor goes home.
  EXPECT_EQ(chat.botWindow.cursorRow, 6);
  EXPECT_EQ(chat.botWindow.cursorColumn, 3);
  EXPECT_EQ(localScreen.cursorRow, 15);
  EXPECT_EQ(localScreen.cursorColumn, 3);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HelloThere,
                         ::testing::Values(HelloCase{0, "Helld\bo r\btR\bherr\be", 4},
                                           HelloCase{1, "HH\belloe\b B\bths\bere", 4}));

TEST_F(Typing, DelayScalesWithTypingDelay) {
  settings.typingDelay = 7;
  reply("Hello there\r\n");
  EXPECT_EQ(testDelayedMs(), 7u * (11 + 2 * 4));
}

// The pauses of a long reply against late wake-ups: every delay comes back oversleepUs late,
// and one (the stallAt-th) stallMs late as when the door was held up. n pauses must take
// n x typingDelay plus the stall, give or take the last wake-up and the clock's millisecond
// (once more when the stall restarts the count): neither drift from the oversleeps nor a
// burst that makes up for the stall.
struct PaceCase {
  const char* name;
  int delay;
  uint32_t oversleepUs;
  uint32_t stallAt, stallMs;
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }

class TypingPace : public Typing, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(TypingPace, PausesAddUpToTheirCountWithoutDriftOrBurst) {
  const PaceCase& c = GetParam();
  settings.typingDelay = c.delay;
  settings.errorLevel = 9;  // no typing errors: one pause per character
  std::string text;
  for (int i = 0; i < 119; ++i) text += i % 6 == 5 ? ' ' : static_cast<char>('a' + i % 26);
  testSetOversleepUs(c.oversleepUs);
  testStallDelay(c.stallAt, c.stallMs);
  uint64_t start = testMicros();
  reply(text.c_str());
  uint64_t took = testMicros() - start;
  uint64_t due = 119ull * c.delay * 1000 + uint64_t(c.stallMs) * 1000;
  EXPECT_GE(took, due) << c.name;
  uint64_t wakeUps = c.stallMs ? 2 : 1;
  EXPECT_LE(took, due + wakeUps * (1000 + c.oversleepUs)) << c.name;
  // Without oversleeps every pause is asked for in full, also the ones after the stall.
  if (c.oversleepUs == 0) {
    EXPECT_EQ(testDelayedMs(), 119u * c.delay) << c.name;
  }
  EXPECT_EQ(windowText(4) + " " + windowText(5), text) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    LateWakeUps, TypingPace,
    ::testing::Values(PaceCase{"5ms_exact", 5, 0, 0, 0}, PaceCase{"5ms_300us_late", 5, 300, 0, 0},
                      PaceCase{"5ms_900us_late", 5, 900, 0, 0},
                      PaceCase{"1ms_400us_late", 1, 400, 0, 0},
                      PaceCase{"25ms_999us_late", 25, 999, 0, 0},
                      PaceCase{"5ms_stall_60ms", 5, 0, 10, 60},
                      PaceCase{"5ms_stall_5ms", 5, 0, 30, 5},
                      PaceCase{"5ms_300us_late_stall_60ms", 5, 300, 50, 60}),
    [](const ::testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST_F(Typing, BarAndCrStartRowsAndTheEndLeavesAnEmptyRow) {
  settings.errorLevel = 9;  // rolls below 10 only: no typing errors
  reply("Hello|World\r\n");
  EXPECT_EQ(testLineSent(),
            at(4, 3) + kBotColor + "Hello" + at(5, 3) + "World" + at(6, 3) + at(15, 3));
  EXPECT_EQ(windowText(4), "Hello");
  EXPECT_EQ(windowText(5), "World");
  EXPECT_EQ(chat.botWindow.cursorRow, 7);

  // Without any line end the reply stops at its NUL and still ends with a new row; the
  // ALT-C messages end in "|" and so leave one empty row.
  testLineClearSent();
  reply("ok");
  EXPECT_EQ(testLineSent(), at(7, 3) + kBotColor + "ok" + at(15, 3));
  EXPECT_EQ(chat.botWindow.cursorRow, 8);
  reply("* Chat control returned to zOLVARA *|");
  EXPECT_EQ(chat.botWindow.cursorRow, 10);
}

TEST_F(Typing, TextAfterLineFeedIsNotTyped) {
  settings.errorLevel = 9;
  reply("one\nnot this");
  EXPECT_EQ(testLineSent(), at(4, 3) + kBotColor + "one" + at(15, 3));
}

// The word carry at the right edge of a 75-column window (columns 3 to 77).
struct WrapCase {
  const char* name;
  std::string text;
  std::string sent;  // between the colour string and the final move to the user window
  std::string row4, row5;
  int endRow;  // the bot cursor after the end step's new row
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class WordWrap : public Typing, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(WordWrap, CarriesTheWordOrGoesOn) {
  const WrapCase& c = GetParam();
  settings.errorLevel = 9;
  typeReply(c.text.c_str());
  EXPECT_EQ(testLineSent(), at(4, 3) + kBotColor + c.sent + at(15, 3)) << c.name;
  EXPECT_EQ(windowText(4), c.row4) << c.name;
  EXPECT_EQ(windowText(5), c.row5) << c.name;
  EXPECT_EQ(chat.botWindow.cursorRow, c.endRow) << c.name;
}

std::string rubOut(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

const std::string k70a(70, 'a');
const std::string k74a(74, 'a');
const std::string k80z(80, 'z');
const std::string k73z(73, 'z');

INSTANTIATE_TEST_SUITE_P(
    Edge, WordWrap,
    ::testing::Values(
        // "word" reaches column 77 and moves whole to row 5, then "y" follows it.
        WrapCase{"word moves", k70a + " wordy", k70a + " word" + rubOut(4) + at(5, 3) + "wordy",
                 k70a, "wordy", 6},
        // A first word without a blank before it is not moved.
        WrapCase{"first word", k80z, std::string(75, 'z') + at(5, 3) + "zzzzz",
                 std::string(75, 'z'), "zzzzz", 6},
        // A blank at the edge moves nothing; the next row starts with the next character.
        WrapCase{"blank at edge", k74a + " bc", k74a + " " + at(5, 3) + "bc", k74a, "bc", 6},
        // 73 letters move to row 5; when they reach the edge again the word is as wide as
        // the window and typing just goes on at row 6.
        WrapCase{"too long to move", "x " + k73z + "zzq",
                 "x " + k73z + rubOut(73) + at(5, 3) + k73z + "zz" + at(6, 3) + "q", "x",
                 std::string(75, 'z'), 7}),
    [](const ::testing::TestParamInfo<WrapCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// Parses what typeReply sent for a reply of one row (no line breaks, no wrap) and checks the
// rules for extra characters: never at the last two columns, each removed by a backspace
// (or by "\b " at the end), and two pauses for each.
struct Parsed {
  int characters = 0;
  int extras = 0;
  std::set<int> extraColumns;
  std::string extraChars;
  bool ok = true;
};

Parsed parseRow(const std::string& body, const std::string& text, int startColumn) {
  Parsed p;
  size_t i = 0;
  int column = startColumn;
  for (size_t k = 0; k < text.size(); ++k) {
    if (i >= body.size() || body[i] != text[k]) {
      p.ok = false;
      return p;
    }
    ++i;
    ++p.characters;
    bool last = k + 1 == text.size();
    if (i + 1 < body.size() && body[i + 1] == '\b' &&
        (last ? body.compare(i + 1, 2, "\b ") == 0 : true)) {
      p.extraChars += body[i];
      p.extraColumns.insert(column);
      ++p.extras;
      i += last ? 3 : 2;
    }
    ++column;
  }
  p.ok = i == body.size();
  return p;
}

TEST_F(Typing, ExtraCharactersNeverReachTheLastTwoColumns) {
  const std::string text(75, '.');
  for (int level : {15, 30000}) {
    for (uint16_t seed = 0; seed < 8; ++seed) {
      resetDoor();
      SetUp();
      settings.errorLevel = level;
      randomInit(seed);
      typeReply(text.c_str());
      std::string sent = testLineSent();
      std::string head = at(4, 3) + kBotColor;
      std::string tail = at(5, 3) + at(15, 3);
      ASSERT_EQ(sent.compare(0, head.size(), head), 0);
      ASSERT_GE(sent.size(), head.size() + tail.size());
      ASSERT_EQ(sent.substr(sent.size() - tail.size()), tail);
      Parsed p = parseRow(sent.substr(head.size(), sent.size() - head.size() - tail.size()), text, 3);
      ASSERT_TRUE(p.ok) << "seed " << seed;
      EXPECT_EQ(p.characters, 75);
      EXPECT_FALSE(p.extraColumns.count(76)) << "seed " << seed;
      EXPECT_FALSE(p.extraColumns.count(77)) << "seed " << seed;
      EXPECT_EQ(testDelayedMs(), uint64_t(p.characters + 2 * p.extras));
      if (level == 30000) {
        EXPECT_GE(p.extras, 70);  // nearly every roll is 10 or more
      }
    }
  }
}

TEST_F(Typing, RandomLettersSpanTwentySevenCodesEachCase) {
  std::set<char> seen;
  const std::string text(60, '.');
  for (uint16_t seed = 0; seed < 40; ++seed) {
    resetDoor();
    SetUp();
    settings.errorLevel = 30000;
    randomInit(seed);
    typeReply(text.c_str());
    std::string sent = testLineSent();
    std::string head = at(4, 3) + kBotColor;
    std::string tail = at(15, 3);
    Parsed p = parseRow(sent.substr(head.size(), sent.size() - head.size() - tail.size()), text, 3);
    ASSERT_TRUE(p.ok);
    for (char ch : p.extraChars) {
      bool repeat = ch == '.';
      bool lower = ch >= 'a' && ch <= '{';
      bool upper = ch >= 'A' && ch <= '[';
      EXPECT_TRUE(repeat || lower || upper) << int(ch);
      seen.insert(ch);
    }
  }
  EXPECT_TRUE(seen.count('{'));
  EXPECT_TRUE(seen.count('['));
  EXPECT_TRUE(seen.count('.'));
}

TEST_F(Typing, ExtraBeforeALineBreakIsBlankedByTheBreakStep) {
  // Find a seed where the character before "|" gets an extra one. The break step rubs it out
  // before the cursor moves on: a bare backspace would leave it standing at the row's end.
  for (uint16_t seed = 0; seed < 200; ++seed) {
    resetDoor();
    SetUp();
    randomInit(seed);
    reply("ab|c");
    const std::string& s = testLineSent();
    size_t pos = s.find(at(5, 3));
    ASSERT_NE(pos, std::string::npos);
    if (s.compare(pos - 2, 2, "\b ") != 0) continue;
    EXPECT_EQ(s[pos - 4], 'b');
    size_t backspaces = 0;
    for (char ch : s) backspaces += ch == '\b';
    EXPECT_EQ(testDelayedMs(), 3 + 2 * backspaces);
    EXPECT_EQ(windowText(4), "ab");
    EXPECT_EQ(windowText(5), "c");
    return;
  }
  FAIL() << "no seed put an extra character before the line break";
}

TEST_F(Typing, ExtraOnTheLastCharacterIsRemovedAfterTheWalk) {
  for (uint16_t seed = 0; seed < 200; ++seed) {
    resetDoor();
    SetUp();
    randomInit(seed);
    reply("ab");
    const std::string& s = testLineSent();
    std::string tail = std::string("\b ") + at(15, 3);
    if (s.size() < tail.size() || s.substr(s.size() - tail.size()) != tail) continue;
    std::string head = at(4, 3) + kBotColor;
    if (s.compare(head.size(), 2, "ab") != 0) continue;  // keep to an extra on "b" alone
    EXPECT_EQ(s.size(), head.size() + 3 + tail.size());
    EXPECT_EQ(testDelayedMs(), 4u);
    EXPECT_EQ(windowText(4), "ab");
    return;
  }
  FAIL() << "no seed put an extra character on the last one";
}

TEST_F(Typing, ScrollAtTheLastRowKeepsTheLowerHalf) {
  settings.errorLevel = 9;
  clearBot();
  reply("r4|r5|r6|r7|r8|r9|r10|x");  // x on row 11, the window's last
  // The end step's new row runs past the bottom: rows 8 to 11 move to rows 4 to 7.
  std::string sent = testLineSent();
  std::string blanked = kBotColor;
  for (int row = 8; row <= 11; ++row) blanked += at(row, 3) + blanks(75);
  std::vector<std::string> kept = {"r8" + blanks(73), "r9" + blanks(73), "r10" + blanks(72),
                                   "x" + blanks(74)};
  std::string scroll = blanked + resent(4, 3, kept, kBotColor) + at(8, 3);
  std::string expectEnd = "x" + scroll + at(15, 3);
  ASSERT_GE(sent.size(), expectEnd.size());
  EXPECT_EQ(sent.substr(sent.size() - expectEnd.size()), expectEnd);
  EXPECT_EQ(windowText(4), "r8");
  EXPECT_EQ(windowText(5), "r9");
  EXPECT_EQ(windowText(6), "r10");
  EXPECT_EQ(windowText(7), "x");
  for (int row = 8; row <= 11; ++row) EXPECT_EQ(windowText(row), "") << row;
  EXPECT_EQ(localScreen.cells[7][2].attr, 0x09);  // blanked in the window's colour
  EXPECT_EQ(chat.botWindow.cursorRow, 8);
  EXPECT_EQ(chat.botWindow.cursorColumn, 3);
}

TEST_F(Typing, LineBreakOnTheLastRowScrollsAndTypingGoesOnAtRow8) {
  settings.errorLevel = 9;
  clearBot();
  chat.botWindow.cursorRow = 11;
  reply("last|next");
  EXPECT_EQ(windowText(7), "last");
  EXPECT_EQ(windowText(8), "next");
  std::string sent = testLineSent();
  // After the scroll the colour is what resendRegion left; no colour string follows.
  std::string afterScroll = at(8, 3) + "next" + at(15, 3);
  EXPECT_EQ(sent.substr(sent.size() - afterScroll.size()), afterScroll);
  EXPECT_EQ(chat.botWindow.cursorRow, 9);
}

TEST_F(Typing, WrapOnTheLastRowScrollsAndCarriesTheWord) {
  settings.errorLevel = 9;
  clearBot();
  chat.botWindow.cursorRow = 11;
  std::string text = k70a + " wordy";
  typeReply(text.c_str());
  EXPECT_EQ(windowText(7), k70a);
  EXPECT_EQ(windowText(8), "wordy");
}

TEST_F(Typing, ClearUserWindowBlanksEveryRow) {
  clearChatWindow(2);
  std::string expect = kUserColor;
  for (int row = 15; row <= 22; ++row) expect += at(row, 3) + blanks(75);
  expect += at(15, 3);
  EXPECT_EQ(testLineSent(), expect);
  EXPECT_EQ(chat.userWindow.cursorRow, 15);
  EXPECT_EQ(chat.userWindow.cursorColumn, 3);
  EXPECT_EQ(localScreen.cells[21][76].attr, 0x1F);
  EXPECT_EQ(localScreen.cells[21][77].attr, 0x07);  // column 78 is outside the window
}

TEST_F(Typing, ResetGivesTheDefaultWindows) {
  chat.botWindow = ChatWindow{1, 1, 2, 2, 2, 2};
  chat.userWindow = ChatWindow{1, 1, 2, 2, 2, 2};
  resetRecords();
  EXPECT_EQ(chat.botWindow.top, 4);
  EXPECT_EQ(chat.botWindow.left, 3);
  EXPECT_EQ(chat.botWindow.bottom, 11);
  EXPECT_EQ(chat.botWindow.right, 77);
  EXPECT_EQ(chat.botWindow.cursorRow, 4);
  EXPECT_EQ(chat.botWindow.cursorColumn, 3);
  EXPECT_EQ(chat.userWindow.top, 15);
  EXPECT_EQ(chat.userWindow.left, 3);
  EXPECT_EQ(chat.userWindow.bottom, 22);
  EXPECT_EQ(chat.userWindow.right, 77);
  EXPECT_EQ(chat.userWindow.cursorRow, 15);
  EXPECT_EQ(chat.userWindow.cursorColumn, 3);
  EXPECT_EQ(&chatWindow(1), &chat.botWindow);
  EXPECT_EQ(&chatWindow(2), &chat.userWindow);
  EXPECT_EQ(&chatWindow(0), &chat.userWindow);
}

// Marks each row of a rectangle with its row number, in attribute 09h.
void markRows(int top, int left, int bottom, int right, uint8_t attr = 0x09) {
  for (int row = top; row <= bottom; ++row)
    for (int col = left; col <= right; ++col)
      localScreen.cells[row - 1][col - 1] = ScreenCell{static_cast<uint8_t>('A' + row - 1), attr};
}

struct ScrollCase {
  const char* name;
  ChatWindow window;
  int firstMovedRow;      // the old row that lands on the top row
  int movedRows;
  int cursorRow;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class Scroll : public Typing, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(Scroll, MovesTheKeptRowsToTheTop) {
  const ScrollCase& c = GetParam();
  chat.botWindow = c.window;
  const ChatWindow& w = c.window;
  markRows(w.top, w.left, w.bottom, w.right);
  scrollChatWindow(1);
  for (int row = w.top; row <= w.bottom; ++row) {
    int offset = row - w.top;
    char expect = offset < c.movedRows ? static_cast<char>('A' + c.firstMovedRow - 1 + offset) : ' ';
    for (int col = w.left; col <= w.right; ++col)
      ASSERT_EQ(static_cast<char>(localScreen.cells[row - 1][col - 1].ch), expect)
          << c.name << " row " << row << " column " << col;
  }
  EXPECT_EQ(chat.botWindow.cursorRow, c.cursorRow) << c.name;
  EXPECT_EQ(chat.botWindow.cursorColumn, w.left) << c.name;
  EXPECT_EQ(localScreen.cursorRow, c.cursorRow) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Scroll,
    ::testing::Values(ScrollCase{"default", {4, 3, 11, 77, 11, 3}, 8, 4, 8},
                      ScrollCase{"odd_height", {4, 3, 12, 77, 12, 3}, 8, 5, 9},
                      ScrollCase{"two_rows", {5, 10, 6, 20, 6, 10}, 6, 1, 6},
                      // One row: nothing can be kept; the row is freed for the next text.
                      ScrollCase{"one_row", {5, 10, 5, 20, 5, 10}, 0, 0, 5},
                      // 13 kept rows of 79 cells would overflow the 1000-cell image: the
                      // last 12 rows (948 cells) are kept. (Column 80 of row 25 is left
                      // out because drawing there scrolls the screen itself.)
                      ScrollCase{"whole_screen", {1, 1, 25, 79, 25, 1}, 14, 12, 13}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

TEST_F(Typing, ScrollOfTheUserWindowUsesItsColour) {
  markRows(15, 3, 22, 77, 0x1F);
  scrollChatWindow(2);
  std::string expect = kUserColor;
  for (int row = 19; row <= 22; ++row) expect += at(row, 3) + blanks(75);
  std::vector<std::string> kept;
  for (int row = 19; row <= 22; ++row) kept.push_back(std::string(75, static_cast<char>('A' + row - 1)));
  expect += resent(15, 3, kept, kUserColor) + at(19, 3);
  EXPECT_EQ(testLineSent(), expect);
  EXPECT_EQ(chat.userWindow.cursorRow, 19);
}

}  // namespace
