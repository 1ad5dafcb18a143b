// How the local screen reaches the sysop's terminal: code page 437 glyphs as UTF-8, PC
// attributes as colours, and a redraw that sends only what changed.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "platform/console.h"
#include "platform/posix/terminal/cp437.h"
#include "platform/posix/terminal/screendraw.h"
#include "platform/posix/terminal/sgr.h"
#include "platform/screen.h"

namespace {

TEST(Cp437, GlyphsAsThePcShowsThem) {
  struct {
    uint8_t byte;
    const char* utf8;
  } cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x03, "♥"}, {0x07, "•"}, {0x0D, "♪"}, {0x1B, "←"},
      {0x1F, "▼"},  {0x41, "A"}, {0x7F, "⌂"}, {0x82, "é"}, {0xB0, "░"}, {0xB1, "▒"},
      {0xB2, "▓"},  {0xB3, "│"}, {0xBF, "┐"}, {0xC4, "─"}, {0xC9, "╔"}, {0xD9, "┘"},
      {0xDA, "┌"},  {0xDB, "█"}, {0xE1, "ß"}, {0xE3, "π"}, {0xFE, "■"}, {0xFF, "\xc2\xa0"},
  };
  for (const auto& c : cases) EXPECT_STREQ(cp437Utf8(c.byte), c.utf8) << std::hex << int(c.byte);
}

// The printable half of the table agrees with the system's own code page 437 converter.
TEST(Cp437, PrintableBytesMatchTheSystemConverter) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 converter installed";
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7F) continue;  // a control byte there; the PC shows a house
    char in[1] = {static_cast<char>(b)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof out - 1;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    EXPECT_STREQ(cp437Utf8(static_cast<uint8_t>(b)), out) << std::hex << b;
  }
  iconv_close(cd);
}

TEST(Cp437, TypedCharactersFindTheirByte) {
  for (int b = 0x80; b < 0x100; ++b)
    EXPECT_EQ(cp437FromCodePoint(cp437CodePoint(static_cast<uint8_t>(b))), b) << b;
  EXPECT_EQ(cp437FromCodePoint('A'), -1);     // ASCII needs no table
  EXPECT_EQ(cp437FromCodePoint(0x263A), -1);  // the smiley glyph of 01h: not a key
  EXPECT_EQ(cp437FromCodePoint(0x20AC), -1);  // euro: not on the PC
}

TEST(Sgr, PcAttributesAsAnsiColours) {
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x1F, "\x1b[0;97;44m"},    // bright white on blue: PC blue is ANSI 4
      {0x0C, "\x1b[0;91;40m"},    // light red, the fatal messages' colour
      {0x70, "\x1b[0;30;47m"},    // the paging status line
      {0x14, "\x1b[0;31;44m"},    // PC red 4 is ANSI 1, PC blue 1 is ANSI 4
      {0x63, "\x1b[0;36;43m"},    // PC cyan 3 is ANSI 6, PC brown 6 is ANSI 3
      {0x8E, "\x1b[0;5;93;40m"},  // blinking yellow
      {0xFF, "\x1b[0;5;97;47m"},  // the longest form
  };
  for (const auto& c : cases) {
    char out[kSgrSize];
    int n = attrToSgr(c.attr, out);
    EXPECT_STREQ(out, c.sgr) << std::hex << int(c.attr);
    EXPECT_EQ(n, static_cast<int>(std::string(c.sgr).size()));
  }
}

// A terminal fully drawn from a blank screen, as the fixture's starting point.
class Redraw : public ::testing::Test {
 protected:
  void SetUp() override {
    screenReset();
    viewInvalidate(&view, localScreen);
    first = draw();
  }
  std::string draw() {
    static char buffer[kDrawBufferSize];
    size_t n = drawScreen(&view, &localScreen, buffer);
    return std::string(buffer, n);
  }
  TerminalView view;
  std::string first;
};

TEST_F(Redraw, FirstDrawingPaintsEveryCell) {
  std::string expected = "\x1b[?25l\x1b[0m\x1b[2J";
  for (int r = 1; r <= kScreenRows; ++r) {
    expected += "\x1b[" + std::to_string(r) + ";1H";
    if (r == 1) expected += "\x1b[0;37;40m";
    expected += std::string(kScreenColumns, ' ');
  }
  expected += "\x1b[1;1H\x1b[?25h";
  EXPECT_EQ(first, expected);
  for (bool dirty : localScreen.rowDirty) EXPECT_FALSE(dirty);
}

TEST_F(Redraw, NothingChangedSendsNothing) {
  EXPECT_EQ(draw(), "");
  // Drawn again with the same content: the row is dirty, its cells are not.
  localGoto(1, 1);
  localPutChar(' ');
  localGoto(1, 1);
  EXPECT_EQ(draw(), "");
}

TEST_F(Redraw, OneCellCostsOneCell) {
  localGoto(3, 5);
  localSetAttr(0x1C);
  localPutChar('X');
  // The cursor already stands after the X: no move back.
  EXPECT_EQ(draw(), "\x1b[?25l\x1b[3;5H\x1b[0;91;44mX\x1b[?25h");
}

TEST_F(Redraw, BoxGlyphsInOneRun) {
  localSetAttr(0x0E);
  localGoto(2, 10);
  for (uint8_t c : {0xDA, 0xC4, 0xBF}) localPutChar(c);
  localGoto(25, 1);
  EXPECT_EQ(draw(), "\x1b[?25l\x1b[2;10H\x1b[0;93;40m┌─┐\x1b[25;1H\x1b[?25h");
}

TEST_F(Redraw, CursorAndBellAlone) {
  localGoto(12, 40);
  EXPECT_EQ(draw(), "\x1b[12;40H");
  localPutChar(7);
  localPutChar(7);
  EXPECT_EQ(draw(), "\a");  // one ring per refresh, however many were drawn
  screenReset();            // the count starts again: no ring, everything redrawn as blanks
  std::string after = draw();
  EXPECT_EQ(after.find('\a'), std::string::npos);
}

TEST_F(Redraw, LastColumnLeavesTheCursorUnknown) {
  localGoto(4, 80);
  localPutChar('a');  // wraps the local cursor to row 5
  localGoto(4, 1);    // 'b' at row 4 column 1 must be placed explicitly
  localPutChar('b');
  EXPECT_EQ(draw(), "\x1b[?25l\x1b[4;1Hb\x1b[4;80Ha\x1b[4;2H\x1b[?25h");
}

TEST_F(Redraw, InvalidatedViewRedrawsAll) {
  viewInvalidate(&view, localScreen);
  EXPECT_EQ(draw(), first);
}

}  // namespace
