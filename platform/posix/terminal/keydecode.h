// Turns the bytes a sysop's terminal sends (xterm, tmux, the Linux console, rxvt) into PC
// key words: scan code in the high byte, character in the low byte, character 0 for an
// extended key. Pure: the caller feeds bytes and says when the line went quiet.
#pragma once
#include <cstdint>

// How long a lone ESC (or a lone meta/UTF-8 lead byte) waits for the rest of a sequence.
constexpr int kKeyEscTimeoutMs = 30;

// One call yields at most this many keys: a pending prefix given up, then the new byte.
constexpr int kKeyDecodeMaxOut = 2;

// PC scan codes of the extended keys the door and its sysop use.
namespace scan {
constexpr uint8_t kF1 = 0x3B, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
constexpr uint8_t kShiftTab = 0x0F, kCtrlAt = 0x03;
}  // namespace scan

constexpr uint16_t extendedKey(uint8_t scanCode) { return static_cast<uint16_t>(scanCode << 8); }

struct KeyDecoder {
  int state;              // a KeyState, see keydecode.cpp
  int paramCount;         // CSI/SS3 numeric parameters seen
  int params[2];          // the first two of them, saturated
  bool unusual;           // private marker or intermediate byte: not a key we know
  bool linuxFnKey;        // ESC [ [ : the Linux console's F1-F5
  uint8_t utf8[4];        // a multi-byte character collected so far
  int utf8Have, utf8Need;
};

void keyDecodeReset(KeyDecoder* d);
// Feeds one byte; writes the finished keys to out and returns how many.
int keyDecodeByte(KeyDecoder* d, uint8_t byte, uint16_t out[kKeyDecodeMaxOut]);
// True while a prefix waits for more bytes (ESC, ESC [, a UTF-8 lead byte, ...).
bool keyDecodePending(const KeyDecoder* d);
// Nothing followed within kKeyEscTimeoutMs: settles the pending prefix (a lone ESC gives
// 27, ESC O gives ALT-O, a lone lead byte gives its meta key, anything else is dropped).
int keyDecodeTimeout(KeyDecoder* d, uint16_t out[kKeyDecodeMaxOut]);

// ALT plus a letter or digit as the PC reports it (ALT-C 2E00h); 0 for anything else.
uint16_t altKeyFor(uint8_t ascii);
