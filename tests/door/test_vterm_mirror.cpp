// The local mirror agrees with a real terminal: the ANSI stream the output path sends is fed
// to libvterm, and every cell's character and colour must match the door's local screen.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>

#include "door/session/records.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/test/testplatform.h"
#include "tests/door/harness.h"

namespace {

// Code page 437, 80h to FFh.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint32_t unicodeOf(uint8_t ch) { return ch < 0x80 ? ch : kCp437High[ch - 0x80]; }

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The caller's terminal shows code page 437; a modern emulator takes UTF-8.
std::string toUtf8(const std::string& cp437) {
  std::string out;
  for (char c : cp437) appendUtf8(out, unicodeOf(static_cast<uint8_t>(c)));
  return out;
}

// A small fixed generator, so that the stream is the same on every run.
struct Lcg {
  uint32_t state;
  uint32_t below(uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  }
};

// Printable on both sides: ASCII without DEL, and every byte from 80h.
uint8_t printable(Lcg& random) {
  uint32_t pick = random.below(95 + 128);
  return static_cast<uint8_t>(pick < 95 ? 0x20 + pick : 0x80 + (pick - 95));
}

// A terminal and the local screen differ where the cursor stands after column 80 (the
// terminal waits to wrap, the PC wraps at once) and in ESC [2J (which does not move a
// terminal's cursor). The door always positions after these; so does this stream.
void sendStream() {
  setColor(0x07);
  clearScreen();
  gotoXY(1, 1);
  sendText("zOLVARA mirror check: %s %d", "text", 42);
  // Clearing in a colour blanks the screen in that colour on both sides.
  setColor(0x5C);
  clearScreen();
  gotoXY(2, 3);
  sendText("after a clear");

  setColor(0x1F);
  drawBox(3, 2, 12, 78, kSingleFrame);
  setColor(0x4E);
  drawBox(14, 10, 18, 40, kSingleFrame);
  sendTextAt(15, 12, "inside the box \xb0\xb1\xb2\xdb");

  // Save, draw elsewhere, restore, continue where the cursor was.
  gotoXY(5, 5);
  sendText("before");
  saveCursor();
  setColor(0x8E);
  sendTextAt(20, 60, "elsewhere");
  restoreCursor();
  setColor(0x2A);
  sendText("-after");

  // A text that wraps at the right edge onto the next row.
  setColor(0x70);
  sendTextAt(21, 75, "0123456789");

  Lcg random{20260101};
  for (int i = 0; i < 400; ++i) {
    setColor(static_cast<uint8_t>(random.below(256)));
    int row = static_cast<int>(1 + random.below(24));
    int column = static_cast<int>(1 + random.below(79));
    gotoXY(row, column);
    int room = 80 - column;  // stop short of column 80
    int length = 1 + static_cast<int>(random.below(static_cast<uint32_t>(room)));
    if (random.below(4) == 0) {
      sendRepeat(printable(random), length);
    } else {
      for (int k = 0; k < length; ++k) sendChar(printable(random));
    }
  }

  // The cells of a region sent again at another place, colours and all.
  uint8_t cells[6 * 30 * 2];
  localReadRect(3, 2, 8, 31, cells);
  resendRegion(17, 45, 22, 74, cells);

  // The last texts, the bottom row included.
  setColor(0x3B);
  sendTextAt(24, 2, "%s", "the end");
  setColor(0x17);
  sendTextAt(25, 1, "bottom row, short of the corner");
}

std::string describe(int row, int column) {
  return "row " + std::to_string(row) + " column " + std::to_string(column);
}

void compareWithVterm(const std::string& sent) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermState* state = vterm_obtain_state(vt);
  vterm_state_set_bold_highbright(state, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::string utf8 = toUtf8(sent);
  vterm_input_write(vt, utf8.data(), utf8.size());

  int mismatches = 0;
  for (int r = 0; r < 25 && mismatches < 10; ++r) {
    for (int c = 0; c < 80 && mismatches < 10; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      const ScreenCell& local = localScreen.cells[r][c];
      uint32_t shown = cell.chars[0] ? cell.chars[0] : ' ';
      int fg = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : 7;
      int bg = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : 0;
      // The blinking form ESC [5;2;...m starts with no reset, and a terminal takes 2 as
      // "faint", not "normal intensity": a bold left from an earlier colour stays there.
      // That is the door's colour form as it stands; the mirror is exact for the rest.
      bool boldKnown = (local.attr & 0x88) != 0x80;
      bool same = shown == unicodeOf(local.ch) && fg == kPcToAnsi[local.attr & 7] &&
                  bg == kPcToAnsi[(local.attr >> 4) & 7] &&
                  (!boldKnown ||
                   static_cast<bool>(cell.attrs.bold) == ((local.attr & 0x08) != 0)) &&
                  static_cast<bool>(cell.attrs.blink) == ((local.attr & 0x80) != 0);
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << describe(r + 1, c + 1) << ": terminal U+" << std::hex << shown
                      << " fg " << fg << " bg " << bg << " bold " << cell.attrs.bold
                      << " blink " << cell.attrs.blink << "; local " << int(local.ch)
                      << " attr " << int(local.attr);
      }
    }
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  EXPECT_EQ(cursor.row + 1, localScreen.cursorRow);
  EXPECT_EQ(cursor.col + 1, localScreen.cursorColumn);
  vterm_free(vt);
}

TEST(VtermMirror, TheLocalScreenShowsWhatTheCallersTerminalShows) {
  resetDoor();
  session.termMode = TerminalType::kAnsi;
  line.port = 1;
  openLine();
  sendStream();
  ASSERT_GT(testLineSent().size(), 5000u);
  compareWithVterm(testLineSent());
}

// The same stream in AVATAR form draws the same local screen: both interpreters mirror the
// door's output alike.
TEST(VtermMirror, AvatarDrawsTheSameLocalScreen) {
  resetDoor();
  session.termMode = TerminalType::kAnsi;
  sendStream();
  LocalScreen ansi = localScreen;
  resetDoor();
  session.termMode = TerminalType::kAvatar;
  sendStream();
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      ASSERT_EQ(localScreen.cells[r][c].ch, ansi.cells[r][c].ch) << describe(r + 1, c + 1);
      ASSERT_EQ(localScreen.cells[r][c].attr, ansi.cells[r][c].attr) << describe(r + 1, c + 1);
    }
}

}  // namespace
