// The local screen in memory and the text-window operations on it. Both platforms use this;
// only what shows the cells to the sysop differs.
#include "platform/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/gathered.h"
#include "platform/console.h"

GATHERED LocalScreen localScreen;

namespace {

void markRow(int row) {
  if (row >= 1 && row <= kScreenRows) localScreen.rowDirty[row - 1] = true;
}

void blankRow(int row, int left, int right) {
  for (int c = left; c <= right; ++c) localScreen.cells[row - 1][c - 1] = {' ', localScreen.attr};
  markRow(row);
}

void scrollWindowUp() {
  LocalScreen& s = localScreen;
  int width = s.winRight - s.winLeft + 1;
  for (int r = s.winTop; r < s.winBottom; ++r) {
    std::memcpy(&s.cells[r - 1][s.winLeft - 1], &s.cells[r][s.winLeft - 1],
                sizeof(ScreenCell) * width);
    markRow(r);
  }
  blankRow(s.winBottom, s.winLeft, s.winRight);
}

void newLine() {
  LocalScreen& s = localScreen;
  if (s.cursorRow < s.winBottom)
    ++s.cursorRow;
  else
    scrollWindowUp();
}

}  // namespace

void screenReset() {
  std::memset(&localScreen, 0, sizeof localScreen);
  localScreen.attr = 0x07;
  for (int r = 1; r <= kScreenRows; ++r) blankRow(r, 1, kScreenColumns);
  localScreen.winLeft = 1;
  localScreen.winTop = 1;
  localScreen.winRight = kScreenColumns;
  localScreen.winBottom = kScreenRows;
  localScreen.cursorRow = 1;
  localScreen.cursorColumn = 1;
}

void screenRowText(int row, char out[kScreenColumns + 1]) {
  for (int c = 0; c < kScreenColumns; ++c)
    out[c] = (row >= 1 && row <= kScreenRows) ? static_cast<char>(localScreen.cells[row - 1][c].ch)
                                              : ' ';
  out[kScreenColumns] = 0;
}

void localSetWindow(int top, int left, int bottom, int right) {
  // A window that does not fit the screen is refused, as the PC's window call does.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > kScreenRows || left > right ||
      top > bottom)
    return;
  LocalScreen& s = localScreen;
  s.winLeft = left;
  s.winTop = top;
  s.winRight = right;
  s.winBottom = bottom;
  s.cursorRow = top;
  s.cursorColumn = left;
}

void localPutChar(uint8_t c) {
  LocalScreen& s = localScreen;
  switch (c) {
    case 7:
      ++s.bells;
      return;
    case 8:
      if (s.cursorColumn > s.winLeft) --s.cursorColumn;
      return;
    case 10:
      newLine();
      return;
    case 13:
      s.cursorColumn = s.winLeft;
      return;
    default:
      break;
  }
  s.cells[s.cursorRow - 1][s.cursorColumn - 1] = {c, s.attr};
  markRow(s.cursorRow);
  if (s.cursorColumn < s.winRight) {
    ++s.cursorColumn;
  } else {
    s.cursorColumn = s.winLeft;
    newLine();
  }
}

void localClearWindow() {
  LocalScreen& s = localScreen;
  for (int r = s.winTop; r <= s.winBottom; ++r) blankRow(r, s.winLeft, s.winRight);
  s.cursorRow = s.winTop;
  s.cursorColumn = s.winLeft;
}

void localClearToEol() { blankRow(localScreen.cursorRow, localScreen.cursorColumn, localScreen.winRight); }

int localColumn() { return localScreen.cursorColumn - localScreen.winLeft + 1; }

int localRow() { return localScreen.cursorRow - localScreen.winTop + 1; }

void localGoto(int row, int column) {
  LocalScreen& s = localScreen;
  int absColumn = s.winLeft + column - 1;
  int absRow = s.winTop + row - 1;
  if (column < 1 || row < 1 || absColumn > s.winRight || absRow > s.winBottom) return;
  s.cursorColumn = absColumn;
  s.cursorRow = absRow;
}

void localSetAttr(uint8_t attr) { localScreen.attr = attr; }

uint8_t localAttr() { return localScreen.attr; }

void localPrint(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  for (const char* p = text; *p; ++p) localPutChar(static_cast<uint8_t>(*p));
}

void localReadRect(int top, int left, int bottom, int right, uint8_t* cells) {
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      ScreenCell cell{' ', 0x07};
      if (r >= 1 && r <= kScreenRows && c >= 1 && c <= kScreenColumns) cell = localScreen.cells[r - 1][c - 1];
      *cells++ = cell.ch;
      *cells++ = cell.attr;
    }
  }
}

namespace {
// The screen is usable before anything else runs.
struct ScreenStart {
  ScreenStart() { screenReset(); }
} screenStart;
}  // namespace
