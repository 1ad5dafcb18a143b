// The redraw walks the dirty rows only and, within them, the cells that differ from what the
// terminal shows, so a typed character costs a few bytes and an idle refresh nothing.
#include "platform/posix/terminal/screendraw.h"

#include <cstdio>
#include <cstring>

#include "platform/posix/terminal/cp437.h"
#include "platform/posix/terminal/sgr.h"

namespace {

struct Writer {
  char* out;
  size_t len;
  void put(const char* s) {
    size_t n = std::strlen(s);
    std::memcpy(out + len, s, n);
    len += n;
  }
  void moveTo(int row, int column) {
    len += static_cast<size_t>(std::snprintf(out + len, 16, "\x1b[%d;%dH", row, column));
  }
};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void viewInvalidate(TerminalView* view, const LocalScreen& screen) {
  view->valid = false;
  view->termRow = view->termColumn = 0;
  view->shownRow = view->shownColumn = 0;
  view->lastAttr = -1;
  view->bells = screen.bells;
}

size_t drawScreen(TerminalView* view, LocalScreen* screen, char* out) {
  Writer w{out, 0};
  bool full = !view->valid;
  bool drawing = false;
  auto begin = [&] {
    // The cursor hides while cells are drawn, so it does not flicker across the screen.
    if (!drawing) w.put("\x1b[?25l");
    drawing = true;
  };
  if (full) {
    begin();
    w.put("\x1b[0m\x1b[2J");
    view->lastAttr = -1;
    view->termRow = view->termColumn = 0;
  }
  for (int r = 0; r < kScreenRows; ++r) {
    if (!full && !screen->rowDirty[r]) continue;
    screen->rowDirty[r] = false;
    for (int c = 0; c < kScreenColumns; ++c) {
      ScreenCell cell = screen->cells[r][c];
      ScreenCell& shown = view->shown[r][c];
      if (!full && cell.ch == shown.ch && cell.attr == shown.attr) continue;
      begin();
      if (view->termRow != r + 1 || view->termColumn != c + 1) w.moveTo(r + 1, c + 1);
      if (view->lastAttr != cell.attr) {
        char sgr[kSgrSize];
        attrToSgr(cell.attr, sgr);
        w.put(sgr);
        view->lastAttr = cell.attr;
      }
      w.put(cp437Utf8(cell.ch));
      shown = cell;
      view->termRow = r + 1;
      // Autowrap is off: after the last column the cursor stays there.
      view->termColumn = c + 1 < kScreenColumns ? c + 2 : 0;
    }
  }
  view->valid = true;
  // A screen reset starts the count again; only growth rings.
  if (screen->bells != view->bells) {
    if (screen->bells > view->bells) w.put("\a");
    view->bells = screen->bells;
  }
  int row = clamp(screen->cursorRow, 1, kScreenRows);
  int column = clamp(screen->cursorColumn, 1, kScreenColumns);
  if (drawing || row != view->shownRow || column != view->shownColumn) {
    if (view->termRow != row || view->termColumn != column) w.moveTo(row, column);
    if (drawing) w.put("\x1b[?25h");
    view->termRow = view->shownRow = row;
    view->termColumn = view->shownColumn = column;
  }
  return w.len;
}
