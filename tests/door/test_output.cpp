// The output path: what each operation sends to the caller per terminal type, what the local
// screen shows of it, the carrier test after every byte, and the emulated-rate pacing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/session/records.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "platform/test/testplatform.h"
#include "tests/door/harness.h"

namespace {

// A caller on a line (COM1) with the given terminal type; nothing sent yet.
void startCaller(int termMode) {
  resetDoor();
  session.termMode = static_cast<TerminalType>(termMode);
  line.port = 1;
  openLine();
  testLineClearSent();
}

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string rowText(int row) {
  char text[kScreenColumns + 1];
  screenRowText(row, text);
  return text;
}

uint8_t charAt(int row, int column) { return localScreen.cells[row - 1][column - 1].ch; }
uint8_t attrAt(int row, int column) { return localScreen.cells[row - 1][column - 1].attr; }

const std::string kEsc = "\x1b";

// One operation, as each terminal type sends it. Mode 7 and -1 stand for drop-file values
// outside 0 to 3: no screen control at all.
struct ControlCase {
  const char* name;
  void (*run)();
  std::string sent[6];  // TermMode 0, 1, 2, 3, 7, -1
};

TEST(Line, APortOpensTheLineAsThatPortMinusOne) {
  resetDoor();
  line.port = 2;  // COM2
  line.name = "fd:7";
  EXPECT_TRUE(openLine());
  EXPECT_EQ(line.port, 1);
  EXPECT_FALSE(line.localMode);
  EXPECT_TRUE(line.opened);
  EXPECT_STREQ(testLineName(), "fd:7");
  EXPECT_TRUE(carrierPresent());
  EXPECT_EQ(peekByte(), kNothingWaits);
  testLineArrive("\xff" "a");
  EXPECT_EQ(peekByte(), 0xFF);
  EXPECT_EQ(receiveByte(), 0xFF);
  EXPECT_EQ(peekByte(), 'a');
  EXPECT_EQ(receiveByte(), 'a');
  EXPECT_EQ(peekByte(), kNothingWaits);
  closeLine();
  EXPECT_FALSE(testLineIsOpen());
}

// COM0: no line call during the whole run.
TEST(Line, LocalModeAnswersWithoutALine) {
  resetDoor();
  testLineArrive("x");
  EXPECT_EQ(openLine(), 0);
  EXPECT_TRUE(line.localMode);
  EXPECT_FALSE(line.opened);
  EXPECT_STREQ(testLineName(), "");
  EXPECT_TRUE(carrierPresent());
  EXPECT_EQ(peekByte(), kNothingWaits);
  EXPECT_EQ(receiveByte(), kNothingWaits);
  transmitByte('y');
  closeLine();
  EXPECT_EQ(testLineSent(), "");
  EXPECT_EQ(testLinePending(), 1u);
}

TEST(Line, NoLineOnAPortEndsTheRunWithStatus1) {
  resetDoor();
  line.port = 1;
  testLineRefuseOpen(true);
  int status = -1;
  try {
    openLine();
  } catch (const TestExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(line.opened);
  EXPECT_EQ(testStdout(), "\nNo Fossil driver present!\a\n");
  EXPECT_EQ(testLineSent(), "");
}

TEST(Output, EachControlIsSentInTheCallersTerminalLanguage) {
  const ControlCase cases[] = {
      {"clearScreen", [] { clearScreen(); },
       {"\x0c", kEsc + "[2J", "\x0c", "\x0c", "", ""}},
      {"gotoXY(5,10)", [] { gotoXY(5, 10); },
       {"", kEsc + "[5;10H", bytes({0x16, 8, 5, 10}), bytes({0x16, 8, 5, 10}), "", ""}},
      {"setColor(1Fh)", [] { setColor(0x1F); },
       {"", kEsc + "[0;1;37;44m", bytes({0x16, 1, 0x1F}), bytes({0x16, 1, 0x1F}), "", ""}},
      {"saveCursor", [] { saveCursor(); }, {"", kEsc + "[s", "", kEsc + "[s", "", ""}},
      {"restoreCursor at 0,0", [] { restoreCursor(); },
       {"", kEsc + "[u", bytes({0x16, 8, 1, 1}), kEsc + "[u", "", ""}},
      {"sendRepeat(C4h,75)", [] { sendRepeat(0xC4, 75); },
       {std::string(75, '\xc4'), std::string(75, '\xc4'), bytes({0x19, 0xC4, 0x4B}),
        bytes({0x19, 0xC4, 0x4B}), bytes({0x19, 0xC4, 0x4B}), std::string(75, '\xc4')}},
      {"sendRepeat(C4h,0)", [] { sendRepeat(0xC4, 0); }, {"", "", "", "", "", ""}},
  };
  const int modes[6] = {0, 1, 2, 3, 7, -1};
  for (const ControlCase& c : cases) {
    for (int m = 0; m < 6; ++m) {
      SCOPED_TRACE(std::string(c.name) + " in TermMode " + std::to_string(modes[m]));
      startCaller(modes[m]);
      c.run();
      EXPECT_EQ(testLineSent(), c.sent[m]);
    }
  }
}

TEST(Output, TheAnsiColourHasBlinkIntensityForegroundBackground) {
  const struct {
    uint8_t attr;
    const char* sent;
  } cases[] = {
      {0x1F, "\x1b[0;1;37;44m"}, {0x07, "\x1b[0;2;37;40m"}, {0x70, "\x1b[0;2;30;47m"},
      {0x8E, "\x1b[5;1;33;40m"}, {0x00, "\x1b[0;2;30;40m"}, {0xFF, "\x1b[5;1;37;47m"},
      {0x41, "\x1b[0;2;34;41m"}, {0x2C, "\x1b[0;1;31;42m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attr);
    startCaller(1);
    setColor(c.attr);
    EXPECT_EQ(testLineSent(), c.sent);
    EXPECT_EQ(line.terminal.currentAttr, c.attr);
    EXPECT_EQ(localAttr(), c.attr);
  }
}

// The colour strings are sent later as the value of a "%s", so they must hold exactly what
// setColor sends. Attribute 0 cannot travel in an AVATAR string (its NUL would end the text
// after 16h 01h and turn the next byte into an attribute): that string is empty.
TEST(Output, ColorSequenceHoldsWhatSetColorSends) {
  for (int mode : {0, 1, 2, 3, 7}) {
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE("TermMode " + std::to_string(mode) + " attribute " + std::to_string(a));
      startCaller(mode);
      char buffer[13];
      std::fill(buffer, buffer + 13, '\x55');
      colorSequence(static_cast<uint8_t>(a), buffer);
      ASSERT_NE(std::find(buffer, buffer + 13, '\0'), buffer + 13);
      setColor(static_cast<uint8_t>(a));
      if (a == 0 && (mode == 2 || mode == 3)) {
        EXPECT_STREQ(buffer, "");
        EXPECT_EQ(testLineSent(), bytes({0x16, 1, 0}));  // setColor itself can send it
      } else {
        EXPECT_EQ(std::string(buffer), testLineSent());
      }
    }
  }
}

TEST(Output, AvatarRepeatCountsAboveAByteAreSplit) {
  const struct {
    int count;
    std::string sent;
  } cases[] = {
      {1, bytes({0x19, '-', 1})},
      {255, bytes({0x19, '-', 255})},
      {256, bytes({0x19, '-', 255, 0x19, '-', 1})},
      {600, bytes({0x19, '-', 255, 0x19, '-', 255, 0x19, '-', 90})},
      {0, ""},
      {-3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    startCaller(2);
    sendRepeat('-', c.count);
    EXPECT_EQ(testLineSent(), c.sent);
    int drawn = 0;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) drawn += charAt(r, col) == '-';
    EXPECT_EQ(drawn, c.count > 0 ? c.count : 0);
  }
}

TEST(Output, AvatarPositionsAreBytes) {
  startCaller(2);
  gotoXY(0, 300);
  gotoXY(25, 80);
  EXPECT_EQ(testLineSent(), bytes({0x16, 8, 1, 255, 0x16, 8, 25, 80}));
  EXPECT_EQ(localScreen.cursorRow, 25);
  EXPECT_EQ(localScreen.cursorColumn, 80);
}

TEST(Output, AsciiSendsNoControlsAndDrawsTheFormFeed) {
  startCaller(0);
  sendText("ab");
  clearScreen();
  char buffer[13] = "x";
  colorSequence(0x1F, buffer);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(testLineSent(), "ab\x0c");
  EXPECT_EQ(rowText(1).substr(0, 4), "ab\x0c ");  // drawn as a character, not a clear
}

// TermMode 2 keeps the caller's cursor itself: the local cursor is the caller's.
TEST(Output, AvatarSavesTheCursorInTheDoor) {
  startCaller(2);
  gotoXY(7, 33);
  saveCursor();
  EXPECT_EQ(line.terminal.savedCursor.row, 7);
  EXPECT_EQ(line.terminal.savedCursor.column, 33);
  gotoXY(1, 1);
  sendText("xyz");
  testLineClearSent();
  restoreCursor();
  EXPECT_EQ(testLineSent(), bytes({0x16, 8, 7, 33}));
  EXPECT_EQ(localScreen.cursorRow, 7);
  EXPECT_EQ(localScreen.cursorColumn, 33);
}

// TermMode 3 sends the ANSI forms, which the local AVATAR interpreter draws as characters.
TEST(Output, AvatarWithAnsiSaveDrawsTheSequencesLocally) {
  startCaller(3);
  gotoXY(4, 10);
  saveCursor();
  sendText("ab");
  restoreCursor();
  EXPECT_EQ(rowText(4).substr(9, 8), "\x1b[sab\x1b[u");
  EXPECT_EQ(localScreen.cursorColumn, 18);
}

TEST(Output, AnUnknownTerminalTypeIsSentButNotDrawn) {
  startCaller(9);
  sendText("hello");
  EXPECT_EQ(testLineSent(), "hello");
  EXPECT_EQ(rowText(1), std::string(80, ' '));
}

TEST(Output, TheBoxOfTheChatScreen) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    startCaller(mode);
    drawBox(3, 2, 12, 78, kSingleFrame);
    for (int r = 3; r <= 12; ++r) {
      SCOPED_TRACE(r);
      std::string row = rowText(r);
      char left = r == 3 ? '\xda' : r == 12 ? '\xc0' : '\xb3';
      char right = r == 3 ? '\xbf' : r == 12 ? '\xd9' : '\xb3';
      char inner = (r == 3 || r == 12) ? '\xc4' : ' ';
      EXPECT_EQ(row, " " + std::string(1, left) + std::string(75, inner) + right + "  ");
    }
    EXPECT_EQ(rowText(2), std::string(80, ' '));
    EXPECT_EQ(rowText(13), std::string(80, ' '));
  }
  // The AVATAR form, byte for byte: one repeat code per row.
  startCaller(2);
  drawBox(3, 2, 5, 78, kSingleFrame);
  EXPECT_EQ(testLineSent(), bytes({0x16, 8, 3, 2, 0xDA, 0x19, 0xC4, 75, 0xBF,
                                   0x16, 8, 4, 2, 0xB3, 0x19, 0x20, 75, 0xB3,
                                   0x16, 8, 5, 2, 0xC0, 0x19, 0xC4, 75, 0xD9}));
  // The ANSI form repeats each character.
  startCaller(1);
  drawBox(1, 1, 2, 4, kSingleFrame);
  EXPECT_EQ(testLineSent(), "\x1b[1;1H\xda\xc4\xc4\xbf\x1b[2;1H\xc0\xc4\xc4\xd9");
}

TEST(Output, TheBoxIsDrawnInTheColourInEffect) {
  startCaller(1);
  setColor(0x1E);
  drawBox(2, 2, 4, 6, kSingleFrame);
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 6; ++c) EXPECT_EQ(attrAt(r, c), 0x1E) << r << "," << c;
}

TEST(Output, ARegionOfOneColourCostsOneColourSequence) {
  startCaller(1);
  uint8_t cells[2 * 3 * 2];
  const char* text = "abcdef";
  for (int i = 0; i < 6; ++i) {
    cells[2 * i] = static_cast<uint8_t>(text[i]);
    cells[2 * i + 1] = 0x17;
  }
  resendRegion(4, 10, 5, 12, cells);
  EXPECT_EQ(testLineSent(), "\x1b[4;10H\x1b[0;2;37;44mabc\x1b[5;10Hdef");
  EXPECT_EQ(rowText(4).substr(9, 3), "abc");
  EXPECT_EQ(rowText(5).substr(9, 3), "def");
  EXPECT_EQ(attrAt(5, 12), 0x17);
  EXPECT_EQ(localScreen.cursorColumn, 13);  // after the bottom-right cell
}

// A colour goes out only when it changes; leading cells of attribute 0 take the colour in
// effect, since the last colour starts as 0.
TEST(Output, ARegionSendsAColourOnlyWhenItChanges) {
  startCaller(2);
  const uint8_t cells[] = {'a', 0x00, 'b', 0x1F, 'c', 0x1F, 'd', 0x1F, 'e', 0x4E, 'f', 0x00};
  resendRegion(1, 1, 2, 3, cells);
  EXPECT_EQ(testLineSent(), bytes({0x16, 8, 1, 1, 'a', 0x16, 1, 0x1F, 'b', 'c',
                                   0x16, 8, 2, 1, 'd', 0x16, 1, 0x4E, 'e', 0x16, 1, 0, 'f'}));
  EXPECT_EQ(attrAt(1, 1), 0x07);
  EXPECT_EQ(attrAt(2, 3), 0x00);
}

TEST(Output, AFormattedTextIsCutAt255Characters) {
  startCaller(0);
  std::string longText(300, 'x');
  sendText("%s!", longText.c_str());
  EXPECT_EQ(testLineSent(), std::string(255, 'x'));
  testLineClearSent();
  sendText("%d%%", 42);  // a format, not a text
  EXPECT_EQ(testLineSent(), "42%");
}

// The values of a screen's macros and the reply's @C, @E, @R, @S go out without printf: the
// same characters as printf's "%s", "%d", "%03d" and "%05d".
TEST(Output, PlainTextsAndNumbersAreWhatPrintfWouldSend) {
  const int values[] = {0, 7, -7, 42, 999, 1000, -1000, 38400, 99999, 100000, INT_MAX, INT_MIN};
  for (int width : {0, 3, 5}) {
    for (int v : values) {
      char expected[32];
      std::snprintf(expected, sizeof expected, "%0*d", width, v);
      char got[kDecimalSize];
      EXPECT_EQ(formatDecimal(v, width, got), static_cast<int>(std::strlen(expected))) << v;
      EXPECT_STREQ(got, expected) << "width " << width;
    }
  }
  startCaller(0);
  sendNumber(-12);
  sendPlain(std::string(300, 'x').c_str());
  EXPECT_EQ(testLineSent(), "-12" + std::string(255, 'x'));
  testLineClearSent();
  sendPlain("100%d");  // a text, not a format
  EXPECT_EQ(testLineSent(), "100%d");
}

TEST(Output, SendTextAtMovesFirst) {
  startCaller(1);
  sendTextAt(3, 7, "%s=%d", "n", 5);
  EXPECT_EQ(testLineSent(), "\x1b[3;7Hn=5");
  EXPECT_EQ(rowText(3).substr(6, 3), "n=5");
}

TEST(Output, LocalModeNeverTouchesTheLine) {
  resetDoor();
  session.termMode = TerminalType::kAnsi;
  EXPECT_EQ(openLine(), 0);
  sendText("local");
  clearScreen();
  gotoXY(2, 2);
  sendRepeat('*', 3);
  EXPECT_FALSE(testLineIsOpen());
  EXPECT_EQ(testLineSent(), "");
  EXPECT_EQ(rowText(2).substr(0, 5), " *** ");
}

// The byte during which the carrier was seen gone has gone down the line; nothing after it
// does, and the run ends with status 3, the message on standard output only.
TEST(Output, CarrierLostInTheMiddleOfATextEndsTheRun) {
  startCaller(1);
  testLineDropCarrierAfter(5);
  int status = -1;
  try {
    sendText("Hello, world");
  } catch (const TestExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 3);
  EXPECT_EQ(testLineSent(), "Hello");
  EXPECT_EQ(testStdout(), "\nCarrier Lost! Line dropped!\a\n");
  EXPECT_EQ(rowText(1).substr(0, 5), "Hell ");
  EXPECT_FALSE(testLineIsOpen());
}

TEST(Output, TheEmulatedRateDelaysEachByte) {
  const struct {
    int rate;
    uint64_t msPerByte;
  } cases[] = {{300, 33},  {1200, 8}, {2400, 4}, {4800, 2}, {9600, 1},  {10010, 0},
               {32767, 0}, {10, 1000}, {0, 0},   {5, 0},    {-9, 0},    {-2400, 0},
               {-32768, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    resetDoor();
    line.emulateBaudRate = c.rate;
    sendText("abcdefghij");
    EXPECT_EQ(testDelayedMs(), 10 * c.msPerByte);
  }
}

TEST(Output, EveryByteOfAControlIsPaced) {
  const struct {
    int mode;
    uint64_t ms;
  } cases[] = {{0, 4 * 75}, {1, 4 * 75}, {2, 4 * 3}, {3, 4 * 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    resetDoor();
    session.termMode = static_cast<TerminalType>(c.mode);
    line.emulateBaudRate = 2400;
    sendRepeat(0xC4, 75);
    EXPECT_EQ(testDelayedMs(), c.ms);
  }
  resetDoor();
  line.emulateBaudRate = 2400;
  setColor(0x1F);  // twelve bytes
  EXPECT_EQ(testDelayedMs(), 48u);
}

// Each wait may come back late; over a long text the lateness is made up, so the text still
// takes its nominal time.
TEST(Output, ALongTextKeepsTheNominalRate) {
  resetDoor();
  line.emulateBaudRate = 2400;
  for (int i = 0; i < 2000; ++i) {
    sendChar('x');
    testAdvanceMs(1);  // the wait overslept, or drawing took time
  }
  double elapsedMs = static_cast<double>(testMicros()) / 1000.0;
  EXPECT_NEAR(elapsedMs, 8000.0, 120.0);
  EXPECT_LT(testDelayedMs(), 6100u);
}

// After a long wait the door is far behind its deadline; the next text starts afresh at the
// nominal rate rather than in a burst.
TEST(Output, APauseDoesNotTurnIntoABurst) {
  resetDoor();
  line.emulateBaudRate = 2400;
  sendText("before");
  testAdvanceMs(5000);
  uint64_t delayed = testDelayedMs();
  std::string text(100, 'x');
  sendText("%s", text.c_str());
  EXPECT_EQ(testDelayedMs() - delayed, 400u);
}

// A short pause, such as the Co-SysOp's own pause after each character it types, adds to the
// line's time; the characters after it still wait their own delays.
TEST(Output, AShortPauseIsNotAbsorbed) {
  resetDoor();
  line.emulateBaudRate = 300;  // 33 ms a character
  for (int i = 0; i < 20; ++i) {
    sendChar('x');
    testAdvanceMs(20);
  }
  EXPECT_EQ(testDelayedMs(), 20u * 33u);
}

}  // namespace
