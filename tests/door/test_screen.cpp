// The local screen's text window: what the interpreters and the chat screen rely on.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/screen.h"
#include "platform/test/testplatform.h"

namespace {

// Draws on the local screen through the platform's window calls and checks the cells, colours and
// cursor that result. Text goes in byte by byte through put and comes back through row, which
// reads a full 80-column screen row whatever the window is. Two ways of counting meet here: rows,
// columns and cursor moves count from 1, localScreen.cells from 0, so cells[22][79] is row 23,
// column 80. The screen is global, and testReset gives each test a fresh one.
std::string row(int r) {
  char text[81];
  screenRowText(r, text);
  return text;
}

void put(const char* s) {
  for (; *s; ++s) localPutChar(static_cast<uint8_t>(*s));
}

class Screen : public ::testing::Test {
 protected:
  void SetUp() override { testReset(); }
};

TEST_F(Screen, PutCharControls) {
  put("ab\acd");
  EXPECT_EQ(localScreen.bells, 1u);
  EXPECT_EQ(row(1).substr(0, 5), "abcd ");
  put("\b\bX");  // back over d and c
  EXPECT_EQ(row(1).substr(0, 4), "abXd");
  put("\r\b\bY");  // backspace stops at the left edge
  EXPECT_EQ(row(1).substr(0, 4), "YbXd");
  put("\nZ");  // line feed keeps the column
  EXPECT_EQ(localRow(), 2);
  EXPECT_EQ(row(2).substr(0, 3), " Z ");
}

TEST_F(Screen, WrapsAtTheRightEdgeAndScrollsTheWindow) {
  localSetWindow(4, 3, 6, 10);  // 8 columns, 3 rows
  EXPECT_EQ(localColumn(), 1);
  EXPECT_EQ(localRow(), 1);
  put("12345678abcdefgh");
  EXPECT_EQ(row(4).substr(2, 8), "12345678");
  EXPECT_EQ(row(5).substr(2, 8), "abcdefgh");
  // The last cell of the bottom row wraps the cursor at once, which scrolls the window.
  put("ABCDEFGH");
  EXPECT_EQ(row(6).substr(2, 8), "        ");
  EXPECT_EQ(localRow(), 3);
  EXPECT_EQ(localColumn(), 1);
  put("!");
  EXPECT_EQ(row(4).substr(2, 8), "abcdefgh");
  EXPECT_EQ(row(5).substr(2, 8), "ABCDEFGH");
  EXPECT_EQ(row(6).substr(2, 8), "!       ");
  EXPECT_EQ(row(3), std::string(80, ' ')) << "rows outside the window stay";
  EXPECT_EQ(row(4).substr(0, 2), "  ");
  EXPECT_EQ(row(4).substr(10, 2), "  ");
}

TEST_F(Screen, ClearAndClearToEndOfLineUseTheAttribute) {
  put("hello world");
  localSetAttr(0x1F);
  // Column 6 is cells[0][5], the first cell to be blanked; the cells before it keep their old
  // colour.
  localGoto(1, 6);
  localClearToEol();
  EXPECT_EQ(row(1).substr(0, 12), "hello       ");
  EXPECT_EQ(localScreen.cells[0][4].attr, 0x07);
  EXPECT_EQ(localScreen.cells[0][5].attr, 0x1F);
  EXPECT_EQ(localScreen.cells[0][79].attr, 0x1F);
  localSetWindow(1, 1, 23, 80);
  localClearWindow();
  EXPECT_EQ(localScreen.cells[22][79].attr, 0x1F);
  EXPECT_EQ(localScreen.cells[23][0].attr, 0x07) << "row 24 is outside the window";
  EXPECT_EQ(localColumn(), 1);
  EXPECT_EQ(localRow(), 1);
}

TEST_F(Screen, GotoOutsideTheWindowIsIgnored) {
  localSetWindow(1, 1, 23, 80);
  localGoto(5, 10);
  localGoto(1, 81);
  localGoto(24, 1);
  localGoto(3, 0);
  EXPECT_EQ(localColumn(), 10);
  EXPECT_EQ(localRow(), 5);
  localSetWindow(5, 5, 10, 20);
  // The window is 6 rows by 16 columns, so this is its last cell: screen row 5 + 6 - 1 = 10,
  // column 5 + 16 - 1 = 20. Column 17 below is one too far, and the cursor stays at 16.
  localGoto(6, 16);
  EXPECT_EQ(localScreen.cursorColumn, 20);
  EXPECT_EQ(localScreen.cursorRow, 10);
  localGoto(1, 17);
  EXPECT_EQ(localColumn(), 16);
}

TEST_F(Screen, AWindowOffTheScreenOrInvertedIsRefused) {
  localSetWindow(1, 1, 23, 80);
  localGoto(9, 7);
  // top, left, bottom, right
  for (auto w : {std::array<int, 4>{1, 0, 23, 80}, {1, 1, 23, 81}, {1, 1, 26, 80},
                 {1, 10, 23, 9}, {5, 1, 4, 80}}) {
    // A refused window must leave both the old window and the cursor alone. The cases fail on left
    // 0, right 81, bottom 26, left past right and top past bottom.
    localSetWindow(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(localScreen.winBottom, 23);
    EXPECT_EQ(localScreen.winLeft, 1);
    EXPECT_EQ(localColumn(), 7);
    EXPECT_EQ(localRow(), 9);
  }
}

TEST_F(Screen, ReadRectGivesWhatWasDrawn) {
  localGoto(3, 5);
  localSetAttr(0x4E);
  put("AB");
  localGoto(4, 5);
  localSetAttr(0x09);
  put("CD");
  // Two rows of three cells, two bytes a cell: the character, then its attribute. Column 7 was
  // never drawn on, so it gives a blank in 07h.
  uint8_t cells[2 * 2 * 3];
  localReadRect(3, 5, 4, 7, cells);
  const uint8_t expected[] = {'A', 0x4E, 'B', 0x4E, ' ', 0x07, 'C', 0x09, 'D', 0x09, ' ', 0x07};
  EXPECT_EQ(0, memcmp(cells, expected, sizeof expected));
}

TEST_F(Screen, PrintFormatsWithinTheWindow) {
  localSetWindow(24, 1, 25, 80);
  localPrint(" %-5s|%03d ", "ab", 7);
  EXPECT_EQ(row(24).substr(0, 12), " ab   |007  ");
}

}  // namespace
