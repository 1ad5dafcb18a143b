// Key decoding of what xterm, tmux, rxvt and the Linux console send, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/terminal/keydecode.h"

namespace {

// Feeds the bytes; a trailing pause (the ESC timeout) settles what is pending.
std::vector<uint16_t> decode(const std::string& bytes, bool pauseAfter = true) {
  KeyDecoder d;
  keyDecodeReset(&d);
  std::vector<uint16_t> keys;
  uint16_t out[kKeyDecodeMaxOut];
  for (unsigned char b : bytes) {
    int n = keyDecodeByte(&d, b, out);
    keys.insert(keys.end(), out, out + n);
  }
  if (pauseAfter) {
    int n = keyDecodeTimeout(&d, out);
    keys.insert(keys.end(), out, out + n);
    EXPECT_FALSE(keyDecodePending(&d));
  }
  return keys;
}

constexpr uint16_t X(uint8_t scanCode) { return extendedKey(scanCode); }

struct KeyCase {
  const char* what;
  std::string bytes;
  std::vector<uint16_t> keys;
};

const KeyCase kCases[] = {
    // Plain and control keys come as themselves; both backspace codes give 8.
    {"letter", "a", {'a'}},
    {"Enter", "\r", {13}},
    {"Backspace DEL", "\x7f", {8}},
    {"Backspace BS", "\x08", {8}},
    {"Tab", "\t", {9}},
    {"CTRL-R CTRL-W", "\x12\x17", {18, 23}},
    {"CTRL-@ is extended 03h, not a lone 0", std::string("\0", 1), {X(0x03)}},
    {"ESC alone after the pause", "\x1b", {27}},
    {"ESC ESC", "\x1b\x1b", {27, 27}},
    // Cursor keys, normal (CSI) and application (SS3) mode.
    {"Up", "\x1b[A", {X(0x48)}},
    {"Down", "\x1b[B", {X(0x50)}},
    {"Right", "\x1b[C", {X(0x4D)}},
    {"Left", "\x1b[D", {X(0x4B)}},
    {"Up SS3", "\x1bOA", {X(0x48)}},
    {"Down SS3", "\x1bOB", {X(0x50)}},
    {"Home xterm", "\x1b[H", {X(0x47)}},
    {"End xterm", "\x1b[F", {X(0x4F)}},
    {"Home SS3", "\x1bOH", {X(0x47)}},
    {"End SS3", "\x1bOF", {X(0x4F)}},
    {"Home tmux", "\x1b[1~", {X(0x47)}},
    {"End tmux", "\x1b[4~", {X(0x4F)}},
    {"Home rxvt", "\x1b[7~", {X(0x47)}},
    {"End rxvt", "\x1b[8~", {X(0x4F)}},
    {"Ins", "\x1b[2~", {X(0x52)}},
    {"Del", "\x1b[3~", {X(0x53)}},
    {"PgUp", "\x1b[5~", {X(0x49)}},
    {"PgDn", "\x1b[6~", {X(0x51)}},
    // F keys in every form.
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {X(0x3B), X(0x3C), X(0x3D), X(0x3E)}},
    {"F1-F5 vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {X(0x3B), X(0x3C), X(0x3D), X(0x3E), X(0x3F)}},
    {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {X(0x40), X(0x41), X(0x42), X(0x43), X(0x44)}},
    {"F11 F12", "\x1b[23~\x1b[24~", {X(0x85), X(0x86)}},
    {"F1-F5 Linux console", "\x1b[[A\x1b[[E", {X(0x3B), X(0x3F)}},
    // Modifiers are dropped: the plain key remains.
    {"CTRL-Up", "\x1b[1;5A", {X(0x48)}},
    {"Shift-F1 xterm", "\x1b[1;2P", {X(0x3B)}},
    {"CTRL-Del", "\x1b[3;5~", {X(0x53)}},
    {"Shift-F5", "\x1b[15;2~", {X(0x3F)}},
    {"rxvt shifted Del", "\x1b[3$", {X(0x53)}},
    {"rxvt CTRL-Up SS3", "\x1bOa", {X(0x48)}},
    {"Shift-Tab", "\x1b[Z", {X(0x0F)}},
    {"8-bit CSI", "\x9b" "A", {X(0x48)}},
    {"keypad Enter and 0 in application mode", "\x1bOM\x1bOp", {13, '0'}},
    // ALT keys, ESC-prefixed and 8-bit meta.
    {"ALT-c ESC prefix", "\x1b" "c", {X(0x2E)}},
    {"ALT-C shifted", "\x1b" "C", {X(0x2E)}},
    {"ALT-z", "\x1bz", {X(0x2C)}},
    {"ALT-1 ALT-0", "\x1b" "1\x1b" "0", {X(0x78), X(0x81)}},
    {"ALT-o lower case is ALT-O", "\x1bo", {X(0x18)}},
    {"ESC O with nothing after is ALT-O", "\x1bO", {X(0x18)}},
    {"meta ALT-c alone", "\xe3", {X(0x2E)}},
    {"meta ALT-c then x", "\xe3x", {X(0x2E), 'x'}},
    {"meta ALT-a", "\xe1", {X(0x1E)}},
    {"meta ALT-w (no UTF-8 lead)", "\xf7", {X(0x11)}},
    {"meta ALT-c then an arrow", "\xe3\x1b[A", {X(0x2E), X(0x48)}},
    // xterm's default Alt in a UTF-8 locale: bit 7 set, then sent as UTF-8.
    {"xterm Alt-c as UTF-8", "\xc3\xa3", {X(0x2E)}},
    {"xterm Alt-x as UTF-8", "\xc3\xb8", {X(0x2D)}},
    // UTF-8 characters of code page 437 become their byte; others have no key.
    {"e acute", "\xc3\xa9", {0x82}},
    {"light shade", "\xe2\x96\x91", {0xB0}},
    {"pound sign", "\xc2\xa3", {0x9C}},
    {"sigma", "\xcf\x83", {0xE5}},
    {"euro sign: no PC glyph", "\xe2\x82\xac", {}},
    {"emoji: no PC glyph", "\xf0\x9f\x98\x80", {}},
    {"smiley glyph is not CTRL-A", "\xe2\x98\xba", {}},
    {"overlong encoding", "\xe0\x80\xa9", {}},
    {"ALT e acute", "\x1b\xc3\xa9", {0x82}},
    // Unknown sequences vanish whole; what follows is intact.
    {"bracketed paste marker", "\x1b[200~x", {'x'}},
    {"terminal report", "\x1b[?1;2cx", {'x'}},
    {"unknown number", "\x1b[99~x", {'x'}},
    {"unknown final", "\x1b[5Mx", {'x'}},
    {"ESC [ alone", "\x1b[", {}},
    // ESC and a control key in one read: the ESC is the sysop's, the control key follows.
    {"ESC then Backspace", "\x1b\x7f", {27, 8}},
    {"ESC then Enter", "\x1b\r", {27, 13}},
    {"ESC then CTRL-R", "\x1b\x12", {27, 18}},
    {"ALT punctuation", "\x1b!", {}},
    {"huge parameter", "\x1b[" + std::string(100, '9') + "~a", {'a'}},
    {"control byte cuts a sequence", "\x1b[1\r", {13}},
    {"ESC cuts a sequence", "\x1b[1\x1b[B", {X(0x50)}},
    {"keys around a sequence", "ab\x1b[Bc", {'a', 'b', X(0x50), 'c'}},
};

TEST(KeyDecode, SequencesTerminalsSend) {
  for (const KeyCase& c : kCases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecode, PrefixWaitsUntilThePause) {
  // Nothing is decided while the rest of a sequence may still come.
  for (const char* prefix : {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\xe3", "\xe2\x96"}) {
    KeyDecoder d;
    keyDecodeReset(&d);
    uint16_t out[kKeyDecodeMaxOut];
    int n = 0;
    for (const char* p = prefix; *p; ++p) n += keyDecodeByte(&d, static_cast<uint8_t>(*p), out);
    EXPECT_EQ(n, 0) << prefix;
    EXPECT_TRUE(keyDecodePending(&d)) << prefix;
  }
}

TEST(KeyDecode, AltLettersHavePcScanCodes) {
  const uint8_t expected[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  for (int i = 0; i < 26; ++i) {
    std::string esc = std::string("\x1b") + static_cast<char>('a' + i);
    std::string meta(1, static_cast<char>(0x80 | ('a' + i)));
    EXPECT_EQ(decode(esc), std::vector<uint16_t>{X(expected[i])}) << char('a' + i);
    EXPECT_EQ(decode(meta), std::vector<uint16_t>{X(expected[i])}) << char('a' + i);
  }
}

// Whatever arrives, only real keys come out: a character, or an extended key the PC has.
TEST(KeyDecode, RandomBytesGiveNoGarbageKeys) {
  std::mt19937 rng(437);
  std::string alphabet = "\x1b[O;0123~ABCDHPZa\xe3\xc3\xa9\x9b\x8f\x7f\r";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; ++i)
      bytes += (rng() % 4 == 0) ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    for (uint16_t key : decode(bytes)) {
      uint8_t ch = key & 0xFF, sc = key >> 8;
      if (ch != 0) {
        EXPECT_EQ(sc, 0) << "bytes of round " << round;
      } else {
        EXPECT_NE(sc, 0) << "a key of 0 0 from round " << round;
      }
    }
  }
}

}  // namespace
