// Key decoding as a table-driven state machine in the manner of a terminal parser: each state
// has a table of byte ranges, each range an action and the state that follows. The actions
// turn what the terminal sends into the key words a PC keyboard would have given.
#include "platform/posix/terminal/keydecode.h"

#include "base/transitions.h"
#include "platform/posix/terminal/cp437.h"

namespace {

enum KeyState : uint8_t {
  kGround,  // between keys
  kEscape,  // after ESC: a sequence, an ALT key, or ESC itself
  kCsi,     // after ESC [ (or the 8-bit 9Bh)
  kSs3,     // after ESC O (or the 8-bit 8Fh)
  kUtf8,    // inside a multi-byte character, or a meta byte that looks like one
};

enum Action : uint8_t {
  kEmit,          // the byte is the key's character
  kEmitBackspace, // DEL: most terminals send it for Backspace; the door wants 8
  kEmitNul,       // CTRL-@ / CTRL-Space: the PC gives it as extended key 03h
  kEnterEscape,
  kEnterSequence, // ESC [ or ESC O: parameters start empty
  kMeta,          // a high byte that is no UTF-8 lead: ALT plus the byte's low 7 bits
  kUtf8Lead,
  kUtf8Continue,
  kUtf8Broken,    // not a continuation: a lone lead was a meta key; the byte starts afresh
  kEscEscape,     // ESC ESC: the first was a key of its own
  kEscControl,    // ESC and a control byte in one read: ESC, then the control key itself
  kEscAlt,        // ESC and a printable byte: ALT of a letter or digit, else nothing
  kRedispatch,    // the prefix is dropped and the byte is handled as a fresh one
  kParam,
  kSeparator,
  kUnusual,       // private markers and intermediates: not a key we know
  kCsiFinal,
  kSs3Final,
};

using KeyTransition = Transition<Action, KeyState>;

constexpr KeyTransition kGroundTable[] = {
    {0x00, 0x00, kEmitNul, kGround},       {0x01, 0x1A, kEmit, kGround},
    {0x1B, 0x1B, kEnterEscape, kEscape},   {0x1C, 0x7E, kEmit, kGround},
    {0x7F, 0x7F, kEmitBackspace, kGround}, {0x80, 0x8E, kMeta, kGround},
    {0x8F, 0x8F, kEnterSequence, kSs3},    {0x90, 0x9A, kMeta, kGround},
    {0x9B, 0x9B, kEnterSequence, kCsi},    {0x9C, 0xC1, kMeta, kGround},
    {0xC2, 0xF4, kUtf8Lead, kUtf8},        {0xF5, 0xFF, kMeta, kGround},
};

constexpr KeyTransition kEscapeTable[] = {
    {0x00, 0x1A, kEscControl, kGround},    {0x1B, 0x1B, kEscEscape, kEscape},
    {0x1C, 0x1F, kEscControl, kGround},    {0x20, 0x4E, kEscAlt, kGround},
    {0x4F, 0x4F, kEnterSequence, kSs3},    {0x50, 0x5A, kEscAlt, kGround},
    {0x5B, 0x5B, kEnterSequence, kCsi},    {0x5C, 0x7E, kEscAlt, kGround},
    {0x7F, 0x7F, kEscControl, kGround},    {0x80, 0xFF, kRedispatch, kGround},
};

constexpr KeyTransition kCsiTable[] = {
    {0x00, 0x1A, kRedispatch, kGround},    {0x1B, 0x1B, kEnterEscape, kEscape},
    {0x1C, 0x1F, kRedispatch, kGround},    {0x20, 0x23, kUnusual, kCsi},
    {0x24, 0x24, kCsiFinal, kGround},  // rxvt ends shifted editing keys with '$'
    {0x25, 0x2F, kUnusual, kCsi},          {0x30, 0x39, kParam, kCsi},
    {0x3A, 0x3B, kSeparator, kCsi},        {0x3C, 0x3F, kUnusual, kCsi},
    {0x40, 0x7E, kCsiFinal, kGround},      {0x7F, 0xFF, kRedispatch, kGround},
};

constexpr KeyTransition kSs3Table[] = {
    {0x00, 0x1A, kRedispatch, kGround},    {0x1B, 0x1B, kEnterEscape, kEscape},
    {0x1C, 0x1F, kRedispatch, kGround},    {0x20, 0x2F, kUnusual, kSs3},
    {0x30, 0x39, kParam, kSs3},            {0x3A, 0x3B, kSeparator, kSs3},
    {0x3C, 0x3F, kUnusual, kSs3},          {0x40, 0x7E, kSs3Final, kGround},
    {0x7F, 0xFF, kRedispatch, kGround},
};

constexpr KeyTransition kUtf8Table[] = {
    {0x00, 0x7F, kUtf8Broken, kGround},
    {0x80, 0xBF, kUtf8Continue, kUtf8},
    {0xC0, 0xFF, kUtf8Broken, kGround},
};

// Indexed by state; a state outside the machine counts as the ground state.
constexpr StateTable<KeyTransition> kStates[] = {
    stateTable(kGroundTable), stateTable(kEscapeTable), stateTable(kCsiTable), stateTable(kSs3Table),
    stateTable(kUtf8Table),
};
static_assert(isWholeMachine(kStates));

// PC ALT scan codes, A to Z.
constexpr uint8_t kAltLetters[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// ESC [ n ~ (and rxvt's ^ @ $ endings): the editing keys and F keys by n.
struct NumberedKey {
  uint8_t number, scanCode;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, scan::kHome}, {2, scan::kIns},   {3, scan::kDel},   {4, scan::kEnd},
    {5, scan::kPgUp}, {6, scan::kPgDn},  {7, scan::kHome},  {8, scan::kEnd},
    {11, 0x3B},       {12, 0x3C},        {13, 0x3D},        {14, 0x3E},
    {15, 0x3F},       {17, 0x40},        {18, 0x41},        {19, 0x42},
    {20, 0x43},       {21, 0x44},        {23, scan::kF11},  {24, scan::kF12},
};

// Final letters shared by CSI and SS3 (modifier parameters are ignored: ESC [1;5A is Up).
uint8_t cursorKeyScan(uint8_t final) {
  switch (final) {
    case 'A': case 'a': return scan::kUp;
    case 'B': case 'b': return scan::kDown;
    case 'C': case 'c': return scan::kRight;
    case 'D': case 'd': return scan::kLeft;
    case 'H': return scan::kHome;
    case 'F': return scan::kEnd;
    case 'P': case 'Q': case 'R': case 'S': return static_cast<uint8_t>(scan::kF1 + final - 'P');
    default: return 0;
  }
}

// The keypad in application mode sends ESC O and a letter for its characters.
uint8_t keypadChar(uint8_t final) {
  if (final >= 'p' && final <= 'y') return static_cast<uint8_t>('0' + final - 'p');
  switch (final) {
    case 'M': return 13;
    case 'X': return '=';
    case 'j': return '*';
    case 'k': return '+';
    case 'l': return ',';
    case 'm': return '-';
    case 'n': return '.';
    case 'o': return '/';
    default: return 0;
  }
}

struct Output {
  uint16_t* keys;
  int count;
  void put(uint16_t key) {
    if (count < kKeyDecodeMaxOut) keys[count++] = key;
  }
};

void clearSequence(KeyDecoder* d) {
  d->paramCount = 0;
  d->params[0] = d->params[1] = 0;
  d->unusual = false;
  d->linuxFnKey = false;
}

void putMeta(uint8_t byte, Output& out) {
  uint16_t key = altKeyFor(static_cast<uint8_t>(byte & 0x7F));
  if (key) out.put(key);
}

void csiFinal(KeyDecoder* d, uint8_t final, Output& out) {
  if (d->unusual) return;
  if (d->linuxFnKey) {
    if (final >= 'A' && final <= 'E') out.put(extendedKey(static_cast<uint8_t>(scan::kF1 + final - 'A')));
    return;
  }
  if (final == '[' && d->paramCount == 0) {
    d->linuxFnKey = true;
    d->state = kCsi;
    return;
  }
  if (final == '~' || final == '^' || final == '@' || final == '$') {
    for (const NumberedKey& k : kNumberedKeys)
      if (d->paramCount >= 1 && k.number == d->params[0]) out.put(extendedKey(k.scanCode));
    return;
  }
  if (final == 'Z') {
    out.put(extendedKey(scan::kShiftTab));
    return;
  }
  if (uint8_t s = cursorKeyScan(final)) out.put(extendedKey(s));
}

void ss3Final(KeyDecoder* d, uint8_t final, Output& out) {
  if (d->unusual) return;
  if (uint8_t s = cursorKeyScan(final)) {
    out.put(extendedKey(s));
  } else if (uint8_t c = keypadChar(final)) {
    out.put(c);
  }
}

void utf8Complete(KeyDecoder* d, Output& out) {
  const uint8_t* u = d->utf8;
  uint32_t cp;
  bool valid;
  if (d->utf8Need == 2) {
    cp = (u[0] & 0x1Fu) << 6 | (u[1] & 0x3Fu);
    valid = cp >= 0x80;
  } else if (d->utf8Need == 3) {
    cp = (u[0] & 0x0Fu) << 12 | (u[1] & 0x3Fu) << 6 | (u[2] & 0x3Fu);
    valid = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
  } else {
    cp = (u[0] & 0x07u) << 18 | (u[1] & 0x3Fu) << 12 | (u[2] & 0x3Fu) << 6 | (u[3] & 0x3Fu);
    valid = cp >= 0x10000 && cp <= 0x10FFFF;
  }
  // A character the PC cannot show has no key: dropped rather than passed on as garbage.
  // xterm's default Alt sets bit 7 and sends the result as UTF-8 (Alt-c as U+00E3): a Latin-1
  // character the PC lacks is taken as that meta key.
  int b = valid ? cp437FromCodePoint(cp) : -1;
  if (b >= 0)
    out.put(static_cast<uint16_t>(b));
  else if (valid && cp >= 0xA0 && cp <= 0xFF)
    putMeta(static_cast<uint8_t>(cp), out);
}

// Runs one action; true when the byte must be handled again from the ground state.
bool run(KeyDecoder* d, Action action, uint8_t byte, Output& out) {
  switch (action) {
    case kEmit: out.put(byte); return false;
    case kEmitBackspace: out.put(8); return false;
    case kEmitNul: out.put(extendedKey(scan::kCtrlAt)); return false;
    case kEnterEscape: clearSequence(d); return false;
    case kEnterSequence: clearSequence(d); return false;
    case kMeta: putMeta(byte, out); return false;
    case kUtf8Lead:
      d->utf8[0] = byte;
      d->utf8Have = 1;
      d->utf8Need = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      return false;
    case kUtf8Continue:
      d->utf8[d->utf8Have++] = byte;
      if (d->utf8Have == d->utf8Need) {
        d->state = kGround;
        utf8Complete(d, out);
      }
      return false;
    case kUtf8Broken:
      if (d->utf8Have == 1) putMeta(d->utf8[0], out);
      return true;
    case kEscEscape: out.put(27); clearSequence(d); return false;
    // Keys typed quickly (or bunched by a network) can arrive with the ESC in one read: the
    // sysop's ESC must not be lost, nor the Enter or Backspace after it.
    case kEscControl: out.put(27); return true;
    case kEscAlt:
      if (uint16_t key = altKeyFor(byte)) out.put(key);
      return false;
    case kRedispatch: return true;
    case kParam:
      if (d->paramCount == 0) d->paramCount = 1;
      if (d->paramCount <= 2) {
        int& p = d->params[d->paramCount - 1];
        p = p >= 1000 ? 9999 : p * 10 + (byte - '0');
      }
      return false;
    case kSeparator:
      if (d->paramCount == 0) d->paramCount = 1;
      if (d->paramCount < 255) ++d->paramCount;
      return false;
    case kUnusual: d->unusual = true; return false;
    case kCsiFinal: csiFinal(d, byte, out); return false;
    case kSs3Final: ss3Final(d, byte, out); return false;
  }
  return false;
}

}  // namespace

uint16_t altKeyFor(uint8_t ascii) {
  if (ascii >= 'a' && ascii <= 'z') ascii = static_cast<uint8_t>(ascii - 'a' + 'A');
  if (ascii >= 'A' && ascii <= 'Z') return extendedKey(kAltLetters[ascii - 'A']);
  if (ascii >= '1' && ascii <= '9') return extendedKey(static_cast<uint8_t>(0x78 + ascii - '1'));
  if (ascii == '0') return extendedKey(0x81);
  if (ascii == '-') return extendedKey(0x82);
  if (ascii == '=') return extendedKey(0x83);
  return 0;
}

void keyDecodeReset(KeyDecoder* d) {
  *d = KeyDecoder{};
  d->state = kGround;
}

int keyDecodeByte(KeyDecoder* d, uint8_t byte, uint16_t out[kKeyDecodeMaxOut]) {
  Output o{out, 0};
  // A redispatched byte lands in the ground state, which never redispatches.
  for (int pass = 0; pass < 2; ++pass) {
    const KeyTransition& t = transitionFor(kStates, d->state, byte);
    d->state = t.next;
    if (!run(d, t.action, byte, o)) break;
  }
  return o.count;
}

bool keyDecodePending(const KeyDecoder* d) { return d->state != kGround; }

int keyDecodeTimeout(KeyDecoder* d, uint16_t out[kKeyDecodeMaxOut]) {
  Output o{out, 0};
  switch (d->state) {
    case kEscape: o.put(27); break;
    case kSs3:  // ESC O and nothing after it was ALT-O typed as ESC o's shifted form
      if (d->paramCount == 0 && !d->unusual) o.put(altKeyFor('O'));
      break;
    case kUtf8:
      if (d->utf8Have == 1) putMeta(d->utf8[0], o);
      break;
    default: break;
  }
  d->state = kGround;
  clearSequence(d);
  return o.count;
}
