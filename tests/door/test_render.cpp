// The local ANSI and AVATAR interpreters: what a byte stream does to the local screen, the
// cursor and line.terminal.currentAttr.
#include <gtest/gtest.h>

#include <string>

#include "door/session/records.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/test/testplatform.h"
#include "tests/door/harness.h"

namespace {

// Rows count from 1 here, like cursor positions, while localScreen.cells counts from 0: rowText(1)
// is cells[0]. The buffer has one extra char for the terminating zero.
std::string rowText(int row) {
  char text[kScreenColumns + 1];
  screenRowText(row, text);
  return text;
}

// Fills the screen with dots, so that clearing shows.
void dotScreen() {
  // Writes the cells directly, so neither the cursor nor the interpreter's state changes. Blanks
  // left by a clear then stand out against the dots.
  for (auto& row : localScreen.cells)
    for (auto& cell : row) cell = {'.', 0x07};
}

// The interpreters take one byte per call and keep a half-read sequence in line.terminal, so a
// sequence may be split over several feeds. The loop runs over the string's length, so zero bytes
// are passed on too.
void feed(void (*render)(uint8_t), const std::string& bytes) {
  for (char c : bytes) render(static_cast<uint8_t>(c));
}

const std::string kDots(80, '.');

// wantAttr is a PC text attribute: foreground in the low three bits, 0x08 for bright, background
// in bits 4 to 6, 0x80 for blinking. ANSI numbers its colours in another order: ESC[5;1;33;40m
// gives 0x80 + 0x08 + 6 = 0x8E, because ANSI colour 3 is PC colour 6.
struct RenderCase {
  const char* name;
  int row, column;  // where the cursor starts (absolute)
  std::string input;
  int wantRow, wantColumn;
  int wantAttr;
  int checkRow;         // 0: no row text to check
  std::string rowText;  // the whole row
};

// Each case starts from a reset door and a dotted screen, so a colour or an unfinished sequence
// cannot leak into the next one. The trace names the case when a check fails.
void runCases(void (*render)(uint8_t), const RenderCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const RenderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    resetDoor();
    dotScreen();
    localGoto(c.row, c.column);
    feed(render, c.input);
    EXPECT_EQ(localScreen.cursorRow, c.wantRow);
    EXPECT_EQ(localScreen.cursorColumn, c.wantColumn);
    EXPECT_EQ(line.terminal.currentAttr, c.wantAttr);
    // A table input must therefore finish its last sequence; the tests with split input cover what
    // is kept in between.
    EXPECT_EQ(line.terminal.escapeState, 0);
    if (c.checkRow) {
      EXPECT_EQ(rowText(c.checkRow), c.rowText);
    }
  }
}

// The column counts from 1, so column 9 is index 8. As many dots are removed as characters are put
// in, which keeps the row at 80 as long as the text ends by column 80; longer text would lengthen
// the string and fail the comparison.
std::string dotsWith(int column, const std::string& text) {
  std::string row = kDots;
  row.replace(column - 1, text.size(), text);
  return row;
}

TEST(RenderAnsi, SequencesTable) {
  // Relative moves stop at the screen edge, but an absolute position off the screen is ignored
  // whole. The fourth ';' gives up the sequence: what was collected is drawn with a comma after
  // the first parameter, then "5m" as plain text, 11 cells in all, so the cursor ends in column
  // 12. Some literals are split before a letter such as "a" because C++ would otherwise read it as
  // another hex digit of the escape.
  const RenderCase cases[] = {
      {"plain text", 3, 5, "hi", 3, 7, 7, 3, dotsWith(5, "hi")},
      {"ESC[0;1;37;44m", 1, 1, "\x1b[0;1;37;44m", 1, 1, 0x1F, 0, ""},
      {"ESC[5;1;33;40m", 1, 1, "\x1b[5;1;33;40m", 1, 1, 0x8E, 0, ""},
      {"ESC[m resets", 1, 1, "\x1b[1;44m\x1b[m", 1, 1, 0x07, 0, ""},
      {"ESC[7m and ESC[8m", 1, 1, "\x1b[7m\x1b[1m\x1b[8m\x1b[31m", 1, 1, 0x04, 0, ""},
      {"ESC[2m clears intensity only", 1, 1, "\x1b[1;5;36m\x1b[2m", 1, 1, 0x83, 0, ""},
      {"unknown colour parameters", 1, 1, "\x1b[1;38;99;4m", 1, 1, 0x0F, 0, ""},
      {"ESC[10A in row 4", 4, 9, "\x1b[10A", 1, 9, 7, 0, ""},
      {"ESC[A", 4, 9, "\x1b[A", 3, 9, 7, 0, ""},
      {"ESC[30B stops at row 25", 4, 9, "\x1b[30B", 25, 9, 7, 0, ""},
      {"ESC[C", 4, 9, "\x1b[C", 4, 10, 7, 0, ""},
      {"ESC[99C stops at column 80", 4, 9, "\x1b[99C", 4, 80, 7, 0, ""},
      {"ESC[3D", 4, 9, "\x1b[3D", 4, 6, 7, 0, ""},
      {"ESC[20D stops at column 1", 4, 9, "\x1b[20D", 4, 1, 7, 0, ""},
      {"ESC[5 BS moves one left", 4, 9, "\x1b[5\x08", 4, 8, 7, 0, ""},
      {"ESC[H", 4, 9, "\x1b[H", 1, 1, 7, 0, ""},
      {"ESC[5H", 4, 9, "\x1b[5H", 5, 1, 7, 0, ""},
      {"ESC[12;40f", 4, 9, "\x1b[12;40f", 12, 40, 7, 0, ""},
      {"ESC[30;90H is off the screen", 4, 9, "\x1b[30;90H", 4, 9, 7, 0, ""},
      {"ESC[2J clears", 4, 9, "\x1b[2J", 1, 1, 7, 4, std::string(80, ' ')},
      {"ESC[J draws ESC[1J", 4, 9, "\x1b[J", 4, 13, 7, 4, dotsWith(9, "\x1b[1J")},
      {"ESC[0J draws ESC[1J", 4, 9, "\x1b[0J", 4, 13, 7, 4, dotsWith(9, "\x1b[1J")},
      {"ESC[K", 4, 9, "\x1b[K", 4, 9, 7, 4, kDots.substr(0, 8) + std::string(72, ' ')},
      {"ESC[1K clears to the end too", 4, 9, "\x1b[1K", 4, 9, 7, 4,
       kDots.substr(0, 8) + std::string(72, ' ')},
      {"ESC[2K from column 1", 4, 9, "\x1b[2K", 4, 1, 7, 4, std::string(80, ' ')},
      {"save and restore", 6, 20, "\x1b[sabc\x1b[10;10H\x1b[u", 6, 20, 7, 6,
       dotsWith(20, "abc")},
      {"the fourth ';'", 2, 1, "\x1b[1;2;3;4;5m", 2, 12, 7, 2, dotsWith(1, "\x1b[1,2;3;4" "5m")},
      {"ESC[?7h drops the ?", 2, 1, "\x1b[?7h", 2, 3, 7, 2, dotsWith(1, "7h")},
      {"an unknown final byte is dropped", 2, 1, "\x1b[3zq", 2, 2, 7, 2, dotsWith(1, "q")},
      {"a control byte is a final byte", 2, 1, "\x1b[3\x0d" "a", 2, 2, 7, 2, dotsWith(1, "a")},
      {"a byte from 80h is a final byte", 2, 1, "\x1b[3\xc4" "a", 2, 2, 7, 2, dotsWith(1, "a")},
      {"ESC inside a sequence ends it", 2, 1, "\x1b[3\x1b[1m" "a", 2, 5, 7, 2,
       dotsWith(1, "[1ma")},
      {"a parameter wraps at 16 bits", 2, 1, "\x1b[65537A", 1, 1, 7, 0, ""},
      {"a form feed is drawn", 2, 1, "\x0c", 2, 2, 7, 2, dotsWith(1, "\x0c")},
  };
  runCases(renderAnsiLocal, cases, sizeof cases / sizeof cases[0]);
}

TEST(RenderAnsi, AStrayEscapeGoesToStandardOutput) {
  resetDoor();
  feed(renderAnsiLocal, "\x1bx\x1b\x1b[1m");
  // An ESC is judged by the byte after it. The one before x and the first of the pair start
  // nothing and go to standard output, not to the screen.
  EXPECT_EQ(testStdout(), "\x1b\x1b");
  EXPECT_EQ(rowText(1).substr(0, 2), "x ");
  EXPECT_EQ(line.terminal.currentAttr, 0x0F);  // the second ESC started the sequence
}

// A display file may end in the middle of a sequence; the next byte sent continues it.
TEST(RenderAnsi, ASequenceSplitAcrossCallsContinues) {
  resetDoor();
  feed(renderAnsiLocal, "\x1b");
  EXPECT_EQ(line.terminal.escapeState, 1);
  feed(renderAnsiLocal, "[1");
  EXPECT_EQ(line.terminal.escapeState, 2);
  feed(renderAnsiLocal, "2;3");
  // The digits 1 and 2 came in separate calls; the value is carried along as 1 * 10 + 2.
  EXPECT_EQ(line.terminal.ansiParams[0], 12);
  EXPECT_EQ(line.terminal.ansiParams[1], 3);
  feed(renderAnsiLocal, "H");
  EXPECT_EQ(line.terminal.escapeState, 0);
  // Ending a sequence resets escapeState only; the parameter count is still there afterwards.
  EXPECT_EQ(line.terminal.paramCount, 2);
  EXPECT_EQ(localScreen.cursorRow, 12);
  EXPECT_EQ(localScreen.cursorColumn, 3);
}

TEST(RenderAnsi, AStateFromOutsideCountsAsIdle) {
  resetDoor();
  // The AVATAR interpreter uses state 5 while it waits for the character to repeat. Both
  // interpreters share this field, but the value has no meaning in ANSI.
  line.terminal.escapeState = 5;
  line.terminal.paramCount = 9;
  feed(renderAnsiLocal, "a");
  EXPECT_EQ(line.terminal.escapeState, 0);
  line.terminal.escapeState = 2;
  line.terminal.paramCount = 40;  // never used as an index
  feed(renderAnsiLocal, "12m");
  EXPECT_EQ(line.terminal.escapeState, 0);
  EXPECT_EQ(rowText(1).substr(0, 1), "a");
}

// In a window narrowed to rows 1 to 23 (the chat screen), a move clamped to row 25 falls
// outside the window and is ignored.
TEST(RenderAnsi, ClampedMovesMayStillMissANarrowWindow) {
  resetDoor();
  dotScreen();
  localSetWindow(1, 1, 23, 80);
  localGoto(20, 5);
  feed(renderAnsiLocal, "\x1b[2B");
  EXPECT_EQ(localRow(), 22);
  // 22 + 9 = 31 is clamped to the screen's 25, not to the window's 23, so the whole move is
  // dropped and the cursor stays in row 22.
  feed(renderAnsiLocal, "\x1b[9B");
  EXPECT_EQ(localRow(), 22);
  // Clearing is limited to the window: row 23 is blanked and row 24 keeps its dots.
  feed(renderAnsiLocal, "\x1b[2J");
  EXPECT_EQ(rowText(23), std::string(80, ' '));
  EXPECT_EQ(rowText(24), kDots);
  EXPECT_EQ(localRow(), 1);
}

// Parsing what setColor sends gives the attribute back, for every attribute and both
// interpreters.
TEST(Render, EveryColourSentComesBack) {
  for (int mode : {1, 2, 3}) {
    // An int, because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int a = 0; a < 256; ++a) {
      SCOPED_TRACE("TermMode " + std::to_string(mode) + " attribute " + std::to_string(a));
      resetDoor();
      session.termMode = static_cast<TerminalType>(mode);
      // The XOR with a nonzero value differs from a for every a (0x07 gives 0x5D), so setColor
      // cannot pass merely because the colour was already set.
      line.terminal.currentAttr = a ^ 0x5A;  // something else first
      setColor(static_cast<uint8_t>(a));
      // Three places must agree: the interpreter's record, the console's current attribute and the
      // cell that is drawn. ASSERT ends the test at the first mismatch instead of reporting up to
      // 768 combinations.
      ASSERT_EQ(line.terminal.currentAttr, a);
      ASSERT_EQ(localAttr(), a);
      sendChar('z');
      ASSERT_EQ(localScreen.cells[0][0].attr, a);
    }
  }
}

TEST(RenderAvatar, CodesTable) {
  // Operands are raw bytes, not digits: 16h 08h 05h 0Ah goes to row 5, column 10. A repeat of C8h
  // is 200 characters, 80 + 80 + 40, so from row 2 it ends in row 4 at column 41. Inputs with a
  // zero byte are built with an explicit length, since a plain literal would be cut off there.
  // Unlike in ANSI, 0Ch clears the screen and ESC is drawn.
  const RenderCase cases[] = {
      {"plain text", 3, 5, "hi", 3, 7, 7, 3, dotsWith(5, "hi")},
      {"16h 08h 05h 0Ah", 1, 1, "\x16\x08\x05\x0a", 5, 10, 7, 0, ""},
      {"a position off the screen", 2, 3, "\x16\x08\x1e\x05", 2, 3, 7, 0, ""},
      {"16h 01h 1Fh", 1, 1, "\x16\x01\x1f", 1, 1, 0x1F, 0, ""},
      {"16h 01h 00h", 1, 1, std::string("\x16\x01\x00", 3), 1, 1, 0x00, 0, ""},
      {"16h 02h blinks", 1, 1, "\x16\x01\x1f\x16\x02", 1, 1, 0x9F, 0, ""},
      {"16h 03h", 5, 5, "\x16\x03", 4, 5, 7, 0, ""},
      {"16h 03h in row 1", 1, 5, "\x16\x03", 1, 5, 7, 0, ""},
      {"16h 04h", 5, 5, "\x16\x04", 6, 5, 7, 0, ""},
      {"16h 04h in row 25", 25, 5, "\x16\x04", 25, 5, 7, 0, ""},
      {"16h 05h", 5, 5, "\x16\x05", 5, 4, 7, 0, ""},
      {"16h 05h in column 1", 5, 1, "\x16\x05", 5, 1, 7, 0, ""},
      {"16h 06h", 5, 5, "\x16\x06", 5, 6, 7, 0, ""},
      {"16h 06h in column 80", 5, 80, "\x16\x06", 5, 80, 7, 0, ""},
      {"16h 07h", 4, 9, "\x16\x07", 4, 9, 7, 4, kDots.substr(0, 8) + std::string(72, ' ')},
      {"an unknown command is ignored", 4, 9, "\x16\x09x", 4, 10, 7, 4, dotsWith(9, "x")},
      {"0Ch clears", 4, 9, "\x0c", 1, 1, 7, 4, std::string(80, ' ')},
      {"19h C4h 4Bh", 2, 1, "\x19\xc4\x4b", 2, 76, 7, 2,
       std::string(75, '\xc4') + "....."},
      {"19h 2Dh C8h wraps", 2, 1, "\x19\x2d\xc8", 4, 41, 7, 3, std::string(80, '-')},
      {"19h 41h 00h", 2, 1, std::string("\x19\x41\x00", 3), 2, 1, 7, 2, kDots},
      {"the operand of a repeat is a plain byte", 2, 1, "\x19\x16\x02", 2, 3, 7, 2,
       dotsWith(1, "\x16\x16")},
      {"ESC [ s is drawn", 2, 1, "\x1b[s", 2, 4, 7, 2, dotsWith(1, "\x1b[s")},
  };
  runCases(renderAvatarLocal, cases, sizeof cases / sizeof cases[0]);
}

TEST(RenderAvatar, ACommandSplitAcrossCallsContinues) {
  resetDoor();
  feed(renderAvatarLocal, "\x16");
  EXPECT_EQ(line.terminal.escapeState, 1);
  feed(renderAvatarLocal, "\x08");
  EXPECT_EQ(line.terminal.escapeState, 3);
  feed(renderAvatarLocal, "\x07");
  EXPECT_EQ(line.terminal.escapeState, 4);
  // The row is parked in ansiParams[0], a field the ANSI interpreter also uses, until the column
  // byte arrives; the cursor moves only then.
  EXPECT_EQ(line.terminal.ansiParams[0], 7);
  feed(renderAvatarLocal, "\x14");
  EXPECT_EQ(line.terminal.escapeState, 0);
  EXPECT_EQ(localScreen.cursorRow, 7);
  EXPECT_EQ(localScreen.cursorColumn, 20);
  feed(renderAvatarLocal, "\x19");
  // After 19h the state is 5 until the character comes and 6 until the count comes; nothing is
  // drawn before the count is known.
  EXPECT_EQ(line.terminal.escapeState, 5);
  feed(renderAvatarLocal, "#");
  EXPECT_EQ(line.terminal.escapeState, 6);
  feed(renderAvatarLocal, "\x03");
  // The cursor was at column 20, which is index 19. The fourth character checks that the repeat
  // stopped after three.
  EXPECT_EQ(rowText(7).substr(19, 4), "### ");
}

TEST(RenderAvatar, AStateOutsideTheTableCountsAsIdle) {
  // 6 is the highest state a split command reaches above, so 7 is the first value past it, and -1
  // lies just below the range.
  for (int state : {-1, 7, 300}) {
    resetDoor();
    line.terminal.escapeState = state;
    feed(renderAvatarLocal, "q");
    EXPECT_EQ(line.terminal.escapeState, 0);
    EXPECT_EQ(rowText(1).substr(0, 1), "q");
  }
}

TEST(Render, ResetGivesTheStartValues) {
  // The fields are set to other values first, so the checks below cannot pass on values that were
  // never touched.
  line.terminal.escapeState = 3;
  line.terminal.ansiParams[2] = 9;
  line.terminal.paramCount = 2;
  line.terminal.currentAttr = 0x1F;
  line.terminal.savedCursor = {4, 5};
  resetRecords();
  EXPECT_EQ(line.terminal.escapeState, 0);
  EXPECT_EQ(line.terminal.ansiParams[2], 0);
  EXPECT_EQ(line.terminal.paramCount, 0);
  // The start colour is grey on black, not zero, so filling the record with zeros would not be
  // enough.
  EXPECT_EQ(line.terminal.currentAttr, 0x07);
  // Row 0 and column 0 are no screen position, as both count from 1.
  EXPECT_EQ(line.terminal.savedCursor.row, 0);
  EXPECT_EQ(line.terminal.savedCursor.column, 0);
}

}  // namespace
