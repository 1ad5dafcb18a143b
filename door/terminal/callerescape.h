// What follows a caller's ESC: a terminal's key sequence, read whole, or nothing (ESC alone).
#pragma once
#include <cstdint>

// A caller's ESC is alone when no byte follows it within this many timer ticks (about a third
// of a second). Each byte of a sequence gets the same time again, so that a sequence split
// across reads or packets is still read whole.
constexpr uint32_t kEscapeGapTicks = 6;
// The most bytes a sequence may have after its ESC; the rest of a longer one is left on the line.
constexpr int kEscapeMaxBytes = 32;

enum CallerEscape : int {
  kEscapeAlone,     // nothing followed in time: the caller pressed ESC
  kEscapeSequence,  // ESC [ ... final, ESC [ [ x or ESC O x, taken from the line
  kEscapeBeforeByte // another byte followed (an ALT key): the ESC is dropped, the byte stays
};

// Called just after an ESC was taken from the caller's line. Reads the rest of a key sequence
// from the line and tells what the ESC was. Waits with idleUntil, never spinning; a byte that
// cannot continue the sequence (a control, DEL, another ESC, a byte above 7Eh) stays on the
// line for the caller's next key.
CallerEscape readCallerEscape();
