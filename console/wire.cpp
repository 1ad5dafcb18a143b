// The console socket's messages in bytes: fixed sizes, little-endian, no padding on the wire.
#include "console/wire.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Encodes and decodes console messages: a type byte, a two-byte payload length, then the payload.
// Put and Get advance a bare pointer without checking bounds, so output buffers must be large
// enough and lengths are checked before reading. On the receiving side wireTake gathers stream
// bytes in a WireReader, wireMessage exposes the first complete message and wireConsume removes
// it. A screen travels whole through wireScreen, or through wireCells as runs of cells that differ
// from those the receiver already has.
struct Put {
  uint8_t* p;
  void u8(uint8_t v) { *p++ = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void u64(uint64_t v) {
    u32(static_cast<uint32_t>(v));
    u32(static_cast<uint32_t>(v >> 32));
  }
  void text(const char* s) {
    // Always NUL-terminated on the wire, whatever the source held.
    size_t n = s ? strnlen(s, kWireTextSize - 1) : 0;
    // Clears the whole field, so that no old bytes of the output buffer go out behind a short
    // text.
    std::memset(p, 0, kWireTextSize);
    if (n) std::memcpy(p, s, n);
    p += kWireTextSize;
  }
};

struct Get {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint16_t u16() {
    // The low byte is read in its own statement: C++ leaves the order of the operands of | open,
    // and both reads move p. u32 and u64 do the same.
    uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t u32() {
    uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  uint64_t u64() {
    uint64_t lo = u32();
    return lo | (static_cast<uint64_t>(u32()) << 32);
  }
  void text(char* out) {
    // Copies the full field, so out must hold kWireTextSize bytes; the last is then forced to NUL
    // whatever the sender put there.
    std::memcpy(out, p, kWireTextSize);
    out[kWireTextSize - 1] = 0;
    p += kWireTextSize;
  }
};

void header(Put& w, uint8_t type, size_t length) {
  w.u8(type);
  w.u16(static_cast<uint16_t>(length));
}

// Runs of changed cells on one row: a gap of one unchanged cell costs less sent along (2
// bytes) than a new run's head (3).
size_t cellsOfRow(const ScreenCell* now, const ScreenCell* before, int row, uint8_t* out, size_t room) {
  size_t used = 0;
  for (int c = 0; c < kScreenColumns;) {
    if (now[c].ch == before[c].ch && now[c].attr == before[c].attr) {
      ++c;
      continue;
    }
    int end = c + 1;  // one past the run
    // Looks ahead until two unchanged cells follow each other. With columns 5 and 7 changed, end
    // goes from 6 to 8 and the loop breaks at 9: one run of 3 cells takes 9 bytes, where two runs
    // of 1 would take 10.
    for (int k = end; k < kScreenColumns; ++k) {
      bool changed = now[k].ch != before[k].ch || now[k].attr != before[k].attr;
      if (changed) end = k + 1;
      else if (k - end >= 1) break;
    }
    size_t need = 3 + 2 * static_cast<size_t>(end - c);
    // SIZE_MAX cannot be a real byte count, and 0 already means an unchanged row. The check comes
    // before the run is written, so nothing lands past room.
    if (used + need > room) return SIZE_MAX;
    Put w{out + used};
    w.u8(static_cast<uint8_t>(row));
    w.u8(static_cast<uint8_t>(c));
    w.u8(static_cast<uint8_t>(end - c));
    for (int k = c; k < end; ++k) {
      w.u8(now[k].ch);
      w.u8(now[k].attr);
    }
    used += need;
    c = end;
  }
  return used;
}


}  // namespace

const char* nodeStateName(uint8_t state) {
  switch (state) {
    case kStatePaging: return "paging";
    case kStateBot: return "bot answering";
    case kStateSysop: return "sysop answering";
    case kStateEnded: return "ending";
    default: return "starting";
  }
}

size_t wireStatus(const NodeStatus& s, uint8_t* out) {
  Put w{out};
  header(w, kMsgStatus, kStatusPayloadSize);
  w.u16(static_cast<uint16_t>(s.node));
  w.u8(s.state);
  w.u32(static_cast<uint32_t>(s.pid));
  w.u16(static_cast<uint16_t>(s.minutesLeft));
  w.u64(static_cast<uint64_t>(s.since));
  w.text(s.caller);
  w.text(s.city);
  w.text(s.bbs);
  // Last in the payload, so that the fields before it sit at the same offsets in the shorter form
  // wireReadStatus also takes.
  w.u16(static_cast<uint16_t>(s.endStatus));
  return static_cast<size_t>(w.p - out);
}

size_t wireScreen(const LocalScreen& screen, uint8_t* out) {
  Put w{out};
  header(w, kMsgScreen, kScreenPayloadSize);
  w.u8(static_cast<uint8_t>(screen.cursorRow));
  w.u8(static_cast<uint8_t>(screen.cursorColumn));
  w.u32(screen.bells);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      w.u8(screen.cells[r][c].ch);
      w.u8(screen.cells[r][c].attr);
    }
  return static_cast<size_t>(w.p - out);
}

size_t wireKeys(const uint16_t* keys, int count, uint8_t* out) {
  if (count < 0) count = 0;
  // The server drops a console whose key message is longer than this, so keys past the limit are
  // left out and the length stays acceptable.
  if (count > kWireMaxKeys) count = kWireMaxKeys;
  Put w{out};
  header(w, kMsgKeys, static_cast<size_t>(count) * 2);
  for (int i = 0; i < count; ++i) w.u16(keys[i]);
  return static_cast<size_t>(w.p - out);
}

bool wireReadStatus(const uint8_t* payload, size_t length, NodeStatus* s) {
  if (length != kStatusPayloadSize && length != kStatusPayloadSizeWithoutEnd) return false;
  Get g{payload};
  // The int16_t cast restores the sign lost on the wire: 0xFFFF becomes -1, not 65535.
  s->node = static_cast<int16_t>(g.u16());
  s->state = g.u8();
  s->pid = static_cast<int32_t>(g.u32());
  s->minutesLeft = static_cast<int16_t>(g.u16());
  s->since = static_cast<int64_t>(g.u64());
  g.text(s->caller);
  g.text(s->city);
  g.text(s->bbs);
  // A payload without the field yields -1, which endReason words as "it has gone away".
  s->endStatus = length == kStatusPayloadSize ? static_cast<int16_t>(g.u16()) : -1;
  return true;
}

// Returns either a fixed string or buffer itself, so the result must not outlive buffer.
const char* endReason(int endStatus, char* buffer, int size) {
  switch (endStatus) {
    case 0: return "the chat was ended";
    case 3: return "the caller hung up";
    case 4: return "the caller was idle too long";
    case 5: return "the caller's time ran out";
    default: break;
  }
  // Statuses 129 to 192 stand for signals 1 to 64: 137 gives signal 9, names[8], SIGKILL. Signals
  // above 15 are shown by number, and 193 and up count as plain exit statuses.
  if (endStatus > 128 && endStatus < 128 + 65) {
    const char* names[] = {"SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE",
                           "SIGKILL", "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM"};
    int sig = endStatus - 128;
    if (sig <= 15) std::snprintf(buffer, static_cast<size_t>(size), "a signal ended it (%s)", names[sig - 1]);
    else std::snprintf(buffer, static_cast<size_t>(size), "a signal ended it (%d)", sig);
  } else if (endStatus >= 0) {
    std::snprintf(buffer, static_cast<size_t>(size), "it failed with exit status %d", endStatus);
  } else {
    std::snprintf(buffer, static_cast<size_t>(size), "it has gone away");
  }
  return buffer;
}

bool wireReadScreen(const uint8_t* payload, size_t length, LocalScreen* screen) {
  // The exact length is what keeps the unchecked reads below inside the payload.
  if (length != kScreenPayloadSize) return false;
  Get g{payload};
  screen->cursorRow = g.u8();
  screen->cursorColumn = g.u8();
  screen->bells = g.u32();
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      ScreenCell cell;
      cell.ch = g.u8();
      cell.attr = g.u8();
      ScreenCell& old = screen->cells[r][c];
      // Compared before the old cell is overwritten. A moved cursor or a new bell count alone
      // marks no row.
      if (old.ch != cell.ch || old.attr != cell.attr) screen->rowDirty[r] = true;
      old = cell;
    }
  return true;
}

size_t wireTake(WireReader* r, const uint8_t* data, size_t count) {
  // May take fewer than count bytes when the buffer fills; the caller has to offer the rest again
  // after consuming a message.
  size_t room = sizeof r->buffer - r->have;
  size_t n = count < room ? count : room;
  std::memcpy(r->buffer + r->have, data, n);
  r->have += n;
  return n;
}

bool wireMessage(const WireReader* r, uint8_t* type, const uint8_t** payload, size_t* length) {
  if (r->have < kWireHeaderSize) return false;
  size_t len = static_cast<size_t>(r->buffer[1] | (r->buffer[2] << 8));
  // A message still arriving stays in the buffer untouched. Once complete, payload points into
  // that buffer, so it holds only until wireConsume shifts the bytes.
  if (r->have < kWireHeaderSize + len) return false;
  *type = r->buffer[0];
  *payload = r->buffer + kWireHeaderSize;
  *length = len;
  return true;
}

void wireConsume(WireReader* r) {
  if (r->have < kWireHeaderSize) return;
  size_t len = static_cast<size_t>(r->buffer[1] | (r->buffer[2] << 8));
  size_t total = kWireHeaderSize + len;
  // After a true wireMessage total never exceeds have; the clamp keeps the subtraction below from
  // wrapping if only part of a message is there.
  if (total > r->have) total = r->have;
  std::memmove(r->buffer, r->buffer + total, r->have - total);
  r->have -= total;
}

size_t wireCells(const LocalScreen& now, const ScreenCell (*before)[kScreenColumns], uint8_t* out) {
  constexpr size_t kRoom = kScreenPayloadSize - kCellsFixedSize;  // more than that: the whole screen
  Put w{out};
  // The length is not known yet; 0 holds its place until out[1] and out[2] are set at the end.
  header(w, kMsgCells, 0);
  w.u8(static_cast<uint8_t>(now.cursorRow));
  w.u8(static_cast<uint8_t>(now.cursorColumn));
  w.u32(now.bells);
  size_t used = 0;
  for (int r = 0; r < kScreenRows; ++r) {
    if (std::memcmp(now.cells[r], before[r], sizeof now.cells[r]) == 0) continue;
    // w.p stays at the first byte after the fixed fields, and used is the offset of the next run
    // from there.
    size_t n = cellsOfRow(now.cells[r], before[r], r, w.p + used, kRoom - used);
    // 0 tells the caller to send wireScreen instead; what already stands in out is no usable
    // message.
    if (n == SIZE_MAX) return 0;
    used += n;
  }
  size_t length = kCellsFixedSize + used;
  out[1] = static_cast<uint8_t>(length);
  out[2] = static_cast<uint8_t>(length >> 8);
  return kWireHeaderSize + length;
}

bool wireReadCells(const uint8_t* payload, size_t length, LocalScreen* screen) {
  // Cells not named in the message keep their values, so screen must already hold the cells the
  // sender compared against.
  if (length < kCellsFixedSize) return false;
  // Checked whole before anything is drawn: a broken message changes nothing.
  for (size_t at = kCellsFixedSize; at < length;) {
    if (length - at < 3) return false;
    int row = payload[at], column = payload[at + 1], count = payload[at + 2];
    // A run may end exactly at the right edge but not pass it, which keeps the writes below inside
    // the row.
    if (row >= kScreenRows || count < 1 || column + count > kScreenColumns) return false;
    at += 3 + 2 * static_cast<size_t>(count);
    if (at > length) return false;
  }
  Get g{payload};
  screen->cursorRow = g.u8();
  screen->cursorColumn = g.u8();
  screen->bells = g.u32();
  // Ends exactly at the payload's end, because the first pass proved that the runs fill it without
  // remainder.
  while (g.p < payload + length) {
    int row = g.u8(), column = g.u8(), count = g.u8();
    for (int k = 0; k < count; ++k) {
      ScreenCell& cell = screen->cells[row][column + k];
      cell.ch = g.u8();
      cell.attr = g.u8();
    }
    // Marked without comparing, unlike wireReadScreen: the sender lists a row only when something
    // on it changed.
    screen->rowDirty[row] = true;
  }
  return true;
}
