// The checks the fuzz programs share.
#include "fuzz/support.h"

#include <unistd.h>

#include <bitset>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/engine/chatwindow.h"
#include "door/session/records.h"
#include "door/session/session.h"
#include "platform/posix/terminal/cp437.h"
#include "platform/screen.h"

namespace {

constexpr uint32_t kUnknownGlyph = 0xFFFFFFFF;

struct ScratchDir {
  std::string path;
  ScratchDir() {
    // In memory when the machine has it: the targets write and read files at every run.
    // scripts/fuzz.sh names a directory of its own, to remove what aborted runs leave.
    const char* given = std::getenv("ZOLVARA_FUZZ_SCRATCH");
    for (const char* base : {given ? given : "/dev/shm", "/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/zolvara-fuzz-XXXXXX";
      if (mkdtemp(pattern.data())) {
        path = pattern;
        return;
      }
    }
    std::perror("mkdtemp");
    std::abort();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// PC colour numbers from the ANSI ones; the swap is its own inverse.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One control sequence after ESC [: the parameters as written and the final byte.
struct Sequence {
  bool privateMode;
  int params[4];
  int count;
  uint8_t final;
};

// Reads ESC [ ... final from bytes[i] on; returns the index after it. Parameters of more than
// four digits or more than four parameters are findings: the drawing never writes them.
size_t readSequence(const char* bytes, size_t length, size_t i, Sequence* seq) {
  FUZZ_CHECK(i + 1 < length && bytes[i + 1] == '[', "ESC without [ at byte %zu", i);
  i += 2;
  *seq = Sequence{};
  if (i < length && bytes[i] == '?') {
    seq->privateMode = true;
    ++i;
  }
  int digits = 0;
  bool any = false;
  for (; i < length; ++i) {
    char c = bytes[i];
    if (c >= '0' && c <= '9') {
      FUZZ_CHECK(digits < 4 && seq->count < 4, "overlong parameter at byte %zu", i);
      seq->params[seq->count] = seq->params[seq->count] * 10 + (c - '0');
      ++digits;
      any = true;
    } else if (c == ';') {
      FUZZ_CHECK(digits > 0, "empty parameter at byte %zu", i);
      ++seq->count;
      digits = 0;
    } else {
      FUZZ_CHECK(c >= 0x40 && c <= 0x7E, "control sequence broken by byte %02Xh at %zu",
                 static_cast<uint8_t>(c), i);
      if (any) {
        FUZZ_CHECK(digits > 0, "empty last parameter at byte %zu", i);
        ++seq->count;
      }
      seq->final = static_cast<uint8_t>(c);
      return i + 1;
    }
  }
  fuzzFail(__FILE__, __LINE__, "complete sequence", "stream ends inside a control sequence");
}

void applySequence(SysopTerminal* t, const Sequence& s) {
  if (s.privateMode) {
    FUZZ_CHECK(s.count == 1 && s.params[0] == 25 && (s.final == 'l' || s.final == 'h'),
               "private mode %d%c is not one the door uses", s.params[0], s.final);
    t->cursorHidden = s.final == 'l';
    return;
  }
  switch (s.final) {
    case 'H':
      FUZZ_CHECK(s.count == 2, "cursor move with %d parameters", s.count);
      FUZZ_CHECK(s.params[0] >= 1 && s.params[0] <= kScreenRows && s.params[1] >= 1 &&
                     s.params[1] <= kScreenColumns,
                 "cursor move to %d;%d", s.params[0], s.params[1]);
      t->row = s.params[0];
      t->column = s.params[1];
      return;
    case 'J':
      FUZZ_CHECK(s.count == 1 && s.params[0] == 2, "erase %d is not the door's", s.params[0]);
      for (int r = 0; r < kScreenRows; ++r)
        for (int c = 0; c < kScreenColumns; ++c) {
          t->glyph[r][c] = ' ';
          t->attr[r][c] = t->drawAttr;
        }
      return;
    case 'm': {
      FUZZ_CHECK(s.count >= 1 && s.params[0] == 0, "colour without its reset first");
      if (s.count == 1) {
        t->drawAttr = 0x07;
        return;
      }
      bool blink = s.count == 4;
      FUZZ_CHECK(s.count == 3 || (blink && s.params[1] == 5), "colour of %d parameters",
                 s.count);
      int fg = s.params[blink ? 2 : 1];
      int bg = s.params[blink ? 3 : 2];
      bool bright = fg >= 90 && fg <= 97;
      FUZZ_CHECK(bright || (fg >= 30 && fg <= 37), "foreground %d", fg);
      FUZZ_CHECK(bg >= 40 && bg <= 47, "background %d", bg);
      t->drawAttr = static_cast<uint8_t>((blink ? 0x80 : 0) | kAnsiToPc[bg - 40] << 4 |
                                         (bright ? 0x08 : 0) | kAnsiToPc[fg % 10]);
      return;
    }
    default:
      fuzzFail(__FILE__, __LINE__, "known final byte", "control sequence ending in %02Xh",
               s.final);
  }
}

// The code point of the UTF-8 character at bytes[i]; rejects overlong forms, surrogates,
// stray continuation bytes and cut characters.
uint32_t readUtf8(const char* bytes, size_t length, size_t* i) {
  uint8_t lead = static_cast<uint8_t>(bytes[*i]);
  int need = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
             : lead >= 0xF0 && lead <= 0xF4                                   ? 3
                                                                              : -1;
  FUZZ_CHECK(need > 0, "byte %02Xh at %zu starts no UTF-8 character", lead, *i);
  uint32_t cp = lead & (0x3F >> need);
  for (int k = 1; k <= need; ++k) {
    FUZZ_CHECK(*i + k < length, "UTF-8 character cut at the end");
    uint8_t b = static_cast<uint8_t>(bytes[*i + k]);
    FUZZ_CHECK((b & 0xC0) == 0x80, "byte %02Xh at %zu continues no character", b, *i + k);
    cp = cp << 6 | (b & 0x3F);
  }
  static const uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
  FUZZ_CHECK(cp >= kLeast[need] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF),
             "invalid UTF-8 for U+%04X at %zu", cp, *i);
  *i += static_cast<size_t>(need) + 1;
  return cp;
}

bool isCp437Glyph(uint32_t cp) {
  static const std::bitset<0x10000> glyphs = [] {
    std::bitset<0x10000> set;
    for (int b = 0; b < 256; ++b) set.set(cp437CodePoint(static_cast<uint8_t>(b)));
    return set;
  }();
  return cp < glyphs.size() && glyphs.test(cp);
}

void putGlyph(SysopTerminal* t, uint32_t cp) {
  FUZZ_CHECK(cp >= 0x20 && cp != 0x7F && (cp < 0x80 || cp > 0x9F), "control U+%04X drawn", cp);
  FUZZ_CHECK(isCp437Glyph(cp), "U+%04X is no glyph of the PC", cp);
  t->glyph[t->row - 1][t->column - 1] = cp;
  t->attr[t->row - 1][t->column - 1] = t->drawAttr;
  if (t->column < kScreenColumns) ++t->column;  // autowrap off: the last column holds
}

}  // namespace

void fuzzFail(const char* file, int line, const char* condition, const char* format, ...) {
  std::fprintf(stderr, "\nFUZZ FINDING at %s:%d (%s): ", file, line, condition);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}

const std::string& fuzzDir() {
  static ScratchDir dir;
  return dir.path;
}

void fuzzWriteFile(const std::string& path, const void* bytes, size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
  FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

std::string fuzzReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void checkTerminated(const char* field, size_t size, const char* name) {
  FUZZ_CHECK(std::memchr(field, 0, size) != nullptr, "%s has no NUL within %zu bytes", name,
             size);
}

void checkScreenCursor() {
  const LocalScreen& s = localScreen;
  FUZZ_CHECK(s.winLeft >= 1 && s.winLeft <= s.winRight && s.winRight <= kScreenColumns &&
                 s.winTop >= 1 && s.winTop <= s.winBottom && s.winBottom <= kScreenRows,
             "window %d,%d-%d,%d", s.winLeft, s.winTop, s.winRight, s.winBottom);
  FUZZ_CHECK(s.cursorColumn >= s.winLeft && s.cursorColumn <= s.winRight &&
                 s.cursorRow >= s.winTop && s.cursorRow <= s.winBottom,
             "cursor %d,%d outside window %d,%d-%d,%d", s.cursorColumn, s.cursorRow, s.winLeft,
             s.winTop, s.winRight, s.winBottom);
}

void checkChatWindows() {
  for (int w = 1; w <= 2; ++w) {
    const ChatWindow& c = chatWindow(w);
    // Frames one cell outside, above the status lines; at most the 1000 cells of an image.
    FUZZ_CHECK(c.top >= 2 && c.left >= 2 && c.bottom <= 22 && c.right <= 79 &&
                   c.top <= c.bottom && c.left <= c.right &&
                   (c.bottom - c.top + 1) * (c.right - c.left + 1) <= kWindowCells,
               "window %d is %d,%d-%d,%d", w, c.top, c.left, c.bottom, c.right);
    FUZZ_CHECK(c.cursorRow >= c.top && c.cursorRow <= c.bottom && c.cursorColumn >= c.left &&
                   c.cursorColumn <= c.right,
               "window %d cursor at row %d column %d outside %d,%d-%d,%d", w, c.cursorRow,
               c.cursorColumn, c.top, c.left, c.bottom, c.right);
  }
}

void checkSessionTexts() {
  checkTerminated(session.bbsName, kNameSize, "bbsName");
  checkTerminated(session.sysopFirstName, kNameSize, "sysopFirstName");
  checkTerminated(session.sysopFullName, kNameSize, "sysopFullName");
  checkTerminated(session.userFirstName, kNameSize, "userFirstName");
  checkTerminated(session.userFullName, kNameSize, "userFullName");
  checkTerminated(session.userLocation, kNameSize, "userLocation");
}

void sysopTerminalReset(SysopTerminal* t) {
  viewInvalidate(&t->view, localScreen);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      t->glyph[r][c] = kUnknownGlyph;
      t->attr[r][c] = 0;
    }
  t->row = t->column = 1;
  t->drawAttr = 0x07;
  t->cursorHidden = false;
  t->bellsHeard = 0;
  t->draws = 0;
}

void sysopTerminalDraw(SysopTerminal* t) {
  static char out[kDrawBufferSize];
  const uint32_t bellsBefore = t->view.bells;
  // The rows the drawing must bring up to date; every row now and then, to catch a change
  // the screen did not mark.
  bool compare[kScreenRows];
  const bool everyRow = !t->view.valid || ++t->draws % 32 == 0;
  for (int r = 0; r < kScreenRows; ++r) compare[r] = everyRow || localScreen.rowDirty[r];
  const size_t length = drawScreen(&t->view, &localScreen, out);
  FUZZ_CHECK(length <= kDrawBufferSize, "drawing of %zu bytes overran its buffer", length);
  uint32_t bells = 0;
  for (size_t i = 0; i < length;) {
    uint8_t b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      Sequence s;
      i = readSequence(out, length, i, &s);
      applySequence(t, s);
    } else if (b == 0x07) {
      ++bells;
      ++i;
    } else if (b < 0x80) {
      FUZZ_CHECK(b >= 0x20 && b != 0x7F, "raw control byte %02Xh at %zu", b, i);
      putGlyph(t, b);
      ++i;
    } else {
      putGlyph(t, readUtf8(out, length, &i));
    }
  }
  FUZZ_CHECK(bells == (localScreen.bells > bellsBefore ? 1u : 0u), "%u bells for %u rung", bells,
             localScreen.bells - bellsBefore);
  t->bellsHeard += bells;
  FUZZ_CHECK(!t->cursorHidden, "the cursor stays hidden after the drawing");
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns && compare[r]; ++c) {
      const ScreenCell cell = localScreen.cells[r][c];
      FUZZ_CHECK(t->glyph[r][c] == cp437CodePoint(cell.ch) && t->attr[r][c] == cell.attr,
                 "row %d column %d shows U+%04X in %02Xh for %02Xh in %02Xh", r + 1, c + 1,
                 t->glyph[r][c], t->attr[r][c], cell.ch, cell.attr);
    }
  FUZZ_CHECK(t->row == localScreen.cursorRow && t->column == localScreen.cursorColumn,
             "terminal cursor %d;%d for the screen's %d;%d", t->row, t->column,
             localScreen.cursorRow, localScreen.cursorColumn);
}
