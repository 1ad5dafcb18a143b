// The in-memory local screen that both platform implementations share. The front-end of the
// real platform draws it on the sysop's terminal; tests read it directly.
#pragma once
#include <cstdint>

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;

struct ScreenCell {
  uint8_t ch;
  uint8_t attr;
};

struct LocalScreen {
  ScreenCell cells[kScreenRows][kScreenColumns];  // [row - 1][column - 1]
  bool rowDirty[kScreenRows];
  int winLeft, winTop, winRight, winBottom;      // absolute, inclusive
  int cursorRow, cursorColumn;                   // absolute
  uint8_t attr;
  uint32_t bells;                                 // BEL bytes drawn so far
};

extern LocalScreen localScreen;

// Blank screen in attribute 07h, full window, cursor home. Called once at start (and by tests).
void screenReset();
// The text of one screen row (1-based) as 80 bytes plus NUL, for tests and tools.
void screenRowText(int row, char out[kScreenColumns + 1]);
