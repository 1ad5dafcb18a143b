// The console wire from the console's side, and what the web console makes of it. Whatever a
// door sends, in whatever pieces it arrives: a message the decoders refuse changes nothing,
// status texts stay terminated, and the JSON for the page holds only printable ASCII with
// no byte that could end a string or open markup, every cell coming back as its code page
// 437 glyph. The second half of the input is a pair of screens: the changed cells the door
// would send, applied to the first, give the second exactly.
#include <cstring>
#include <string>

#include "console/wire.h"
#include "fuzz/support.h"
#include "platform/posix/terminal/cp437.h"
#include "web/viewjson.h"

namespace {

struct Bytes {
  const uint8_t* p;
  size_t left;
  uint8_t next() {
    if (!left) return 0;
    --left;
    return *p++;
  }
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads the JSON string that starts at at (its opening quote); returns the index after its
// closing quote, the code points in out.
size_t readJsonString(const std::string& json, size_t at, uint32_t* out, int room, int* count) {
  *count = 0;
  FUZZ_CHECK(json[at] == '"', "string at %zu opens with %02X", at, json[at]);
  for (size_t i = at + 1; i < json.size(); ++i) {
    char c = json[i];
    if (c == '"') return i + 1;
    uint32_t cp = static_cast<uint8_t>(c);
    FUZZ_CHECK(cp >= 0x20 && cp < 0x7F, "byte %02X in the string at %zu", cp, at);
    FUZZ_CHECK(c != '<' && c != '>' && c != '&' && c != '\'', "markup byte %c in the string at %zu", c, at);
    if (c == '\\') {
      FUZZ_CHECK(i + 5 < json.size() && json[i + 1] == 'u', "escape at %zu is not \\u", i);
      cp = 0;
      for (int k = 2; k < 6; ++k) {
        int v = hexValue(json[i + k]);
        FUZZ_CHECK(v >= 0, "escape at %zu has %02X", i, json[i + k]);
        cp = cp * 16 + static_cast<uint32_t>(v);
      }
      i += 5;
    }
    if (*count < room) out[*count] = cp;
    ++*count;
  }
  fuzzFail(__FILE__, __LINE__, "closed", "a string at %zu never closes", at);
}

// Printable ASCII only; outside strings nothing but the program's own names, numbers and
// punctuation; inside them no quote, backslash or markup byte left bare.
void checkJson(const std::string& json) {
  for (size_t i = 0; i < json.size();) {
    uint8_t b = static_cast<uint8_t>(json[i]);
    if (b == '"') {
      uint32_t ignored[1];
      int count;
      i = readJsonString(json, i, ignored, 0, &count);
      continue;
    }
    FUZZ_CHECK(std::strchr("{}[]:,-0123456789", b) != nullptr, "bare byte %c at %zu", b, i);
    ++i;
  }
}

// Every row of the screen's JSON gives back its 80 cells as glyphs.
void checkScreenJson(const LocalScreen& screen) {
  std::string json = screenJson(screen, (1u << kScreenRows) - 1);
  checkJson(json);
  size_t at = json.find("\"rows\":[");
  FUZZ_CHECK(at != std::string::npos, "no rows in %s", json.c_str());
  for (int r = 0; r < kScreenRows; ++r) {
    at = json.find(",\"", at + 1);
    FUZZ_CHECK(at != std::string::npos, "row %d missing", r + 1);
    uint32_t glyphs[kScreenColumns];
    int count;
    at = readJsonString(json, at + 1, glyphs, kScreenColumns, &count);
    FUZZ_CHECK(count == kScreenColumns, "row %d has %d cells", r + 1, count);
    FUZZ_CHECK(json[at] == ',', "row %d: no attributes after its text", r + 1);
    uint32_t hex[2 * kScreenColumns];
    int digits;
    at = readJsonString(json, at + 1, hex, 2 * kScreenColumns, &digits);
    FUZZ_CHECK(digits == 2 * kScreenColumns, "row %d has %d attribute digits", r + 1, digits);
    for (int c = 0; c < kScreenColumns; ++c)
      FUZZ_CHECK(glyphs[c] == cp437CodePoint(screen.cells[r][c].ch), "row %d column %d: %X for %02X",
                 r + 1, c + 1, glyphs[c], screen.cells[r][c].ch);
  }
}

void decodeOne(uint8_t type, const uint8_t* payload, size_t length, LocalScreen* screen) {
  static LocalScreen before;
  before = *screen;
  bool taken = false;
  if (type == kMsgStatus) {
    NodeStatus status;
    std::memset(&status, 0, sizeof status);
    if (wireReadStatus(payload, length, &status)) {
      checkTerminated(status.caller, sizeof status.caller, "caller");
      checkTerminated(status.city, sizeof status.city, "city");
      checkTerminated(status.bbs, sizeof status.bbs, "bbs");
      checkJson(statusJson(status));
    }
    return;
  }
  if (type == kMsgScreen) taken = wireReadScreen(payload, length, screen);
  else if (type == kMsgCells) taken = wireReadCells(payload, length, screen);
  else return;
  if (!taken)
    FUZZ_CHECK(std::memcmp(&before, screen, sizeof before) == 0, "a refused %c message changed the screen",
               type);
}

// The first half: a door's stream cut into pieces whose sizes the input picks.
void decodeStream(Bytes in, LocalScreen* screen) {
  static WireReader reader;
  reader.have = 0;
  while (in.left) {
    size_t piece = 1 + in.next() % 64;
    if (piece > in.left) piece = in.left;
    size_t taken = wireTake(&reader, in.p, piece);
    in.p += taken;
    in.left -= taken;
    uint8_t type;
    const uint8_t* payload;
    size_t length;
    while (wireMessage(&reader, &type, &payload, &length)) {
      decodeOne(type, payload, length, screen);
      wireConsume(&reader);
    }
    if (taken < piece) reader.have = 0;  // a message longer than any the door sends: dropped
  }
  checkScreenJson(*screen);
}

// The second half: a screen, then changes to it; what is sent gives the new screen back.
void roundTrip(Bytes in) {
  static LocalScreen before, now, seen;
  std::memset(&before, 0, sizeof before);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) before.cells[r][c] = {in.next(), in.next()};
  now = before;
  while (in.left >= 4) {
    int at = (in.next() | in.next() << 8) % (kScreenRows * kScreenColumns);
    now.cells[at / kScreenColumns][at % kScreenColumns] = {in.next(), in.next()};
  }
  now.cursorRow = 1 + in.next() % kScreenRows;
  now.cursorColumn = 1 + in.next() % kScreenColumns;
  now.bells = 7;
  static uint8_t message[kWireMaxMessage];
  seen = before;
  size_t n = wireCells(now, before.cells, message);
  bool taken = n ? wireReadCells(message + kWireHeaderSize, n - kWireHeaderSize, &seen)
                 : wireReadScreen(message + kWireHeaderSize, wireScreen(now, message) - kWireHeaderSize, &seen);
  FUZZ_CHECK(taken, "the door's own %s message was refused", n ? "cells" : "screen");
  FUZZ_CHECK(n == 0 || n <= kWireMaxMessage, "cells message of %zu bytes", n);
  FUZZ_CHECK(std::memcmp(seen.cells, now.cells, sizeof now.cells) == 0, "the screen came out other than sent");
  FUZZ_CHECK(seen.cursorRow == now.cursorRow && seen.cursorColumn == now.cursorColumn && seen.bells == 7,
             "cursor %d,%d bells %u", static_cast<int>(seen.cursorRow), static_cast<int>(seen.cursorColumn),
             static_cast<unsigned>(seen.bells));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t half = size / 2;
  static LocalScreen screen;
  std::memset(&screen, 0, sizeof screen);
  decodeStream(Bytes{data, half}, &screen);
  roundTrip(Bytes{data + half, size - half});
  return 0;
}
