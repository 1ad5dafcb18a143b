// Draws the in-memory local screen on an ANSI terminal, sending only what changed since the
// last drawing. Pure: the bytes go to a buffer, the caller writes them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

// Enough for the worst redraw of all cells (a cursor move, a colour and a 3-byte glyph each).
constexpr size_t kDrawBufferSize = 49152;

// What the terminal shows now, as far as the drawing knows it.
struct TerminalView {
  ScreenCell shown[kScreenRows][kScreenColumns];
  bool valid;              // false: the terminal's contents are unknown, redraw all
  int termRow, termColumn;  // where the terminal's cursor stands; 0 when unknown
  int shownRow, shownColumn;  // where the cursor was last left for the sysop
  int lastAttr;            // the colour in effect, -1 when unknown
  uint32_t bells;          // localScreen.bells at the last drawing
};

// Forgets what the terminal shows, so that the next drawing redraws everything.
void viewInvalidate(TerminalView* view, const LocalScreen& screen);
// Appends the bytes that bring the terminal from view to screen; clears the screen's dirty
// flags and brings view up to date. Returns the count, 0 when nothing changed.
size_t drawScreen(TerminalView* view, LocalScreen* screen, char* out);
