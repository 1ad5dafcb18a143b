// A caller's ESC: table-driven, one state per position in a sequence, in the manner of a
// terminal parser. Nothing of the sequence is kept; the door has no use for the caller's
// cursor or function keys in a chat, only for not mistaking them for ESC.
#include "door/terminal/callerescape.h"

#include "base/transitions.h"
#include "door/session/records.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"

namespace {

enum EscapeState : uint8_t {
  kAfterEsc,    // ESC: a sequence opener, or an ordinary byte after an ESC of its own
  kAfterCsi,    // ESC [: parameters, a final byte, or the Linux console's second [
  kParameters,  // ESC [ or ESC O and parameter or intermediate bytes: more, or the final byte
  kLinuxKey,    // ESC [ [: the Linux console's function keys, one final letter
};

enum EscapeAction : uint8_t {
  kTake,    // part of the sequence: read it, go on
  kFinish,  // the final byte: read it, the sequence is whole
  kLeave,   // no part of it: left on the line
};

using EscapeTransition = Transition<EscapeAction, EscapeState>;

constexpr EscapeTransition kAfterEscTable[] = {
    {0x00, 0x4E, kLeave, kAfterEsc},   {0x4F, 0x4F, kTake, kParameters},  // ESC O
    {0x50, 0x5A, kLeave, kAfterEsc},   {0x5B, 0x5B, kTake, kAfterCsi},    // ESC [
    {0x5C, 0xFF, kLeave, kAfterEsc},
};
constexpr EscapeTransition kAfterCsiTable[] = {
    {0x00, 0x1F, kLeave, kAfterCsi},   {0x20, 0x3F, kTake, kParameters},
    {0x40, 0x5A, kFinish, kAfterCsi},  {0x5B, 0x5B, kTake, kLinuxKey},
    {0x5C, 0x7E, kFinish, kAfterCsi},  {0x7F, 0xFF, kLeave, kAfterCsi},
};
constexpr EscapeTransition kParametersTable[] = {
    {0x00, 0x1F, kLeave, kParameters}, {0x20, 0x3F, kTake, kParameters},
    {0x40, 0x7E, kFinish, kParameters}, {0x7F, 0xFF, kLeave, kParameters},
};
constexpr EscapeTransition kLinuxKeyTable[] = {
    {0x00, 0x3F, kLeave, kLinuxKey},   {0x40, 0x7E, kFinish, kLinuxKey},
    {0x7F, 0xFF, kLeave, kLinuxKey},
};

// Indexed by state.
constexpr StateTable<EscapeTransition> kStates[] = {
    stateTable(kAfterEscTable),
    stateTable(kAfterCsiTable),
    stateTable(kParametersTable),
    stateTable(kLinuxKeyTable),
};
static_assert(isWholeMachine(kStates));

// A console key left waiting makes every wait return at once: then the look at the line is
// repeated after a short sleep instead, so that the wait for the caller still never spins.
constexpr int kKeyWaitingStepMs = 20;

// The caller's next byte, left on the line; -1 when none came within the gap or the carrier
// went. pollInput also charges the minutes, which keeps idleUntil's minute deadline ahead.
int nextByteWithinGap() {
  const uint32_t due = biosTicks() + kEscapeGapTicks;
  for (;;) {
    pollInput();
    if (line.peekedByte != -1) return line.peekedByte;
    if (!carrierPresent()) return -1;
    if (static_cast<int32_t>(biosTicks() - due) >= 0) return -1;
    if (line.peekedKey != -1)
      awaitMs(kKeyWaitingStepMs);
    else
      idleUntil(due);
  }
}

}  // namespace

CallerEscape readCallerEscape() {
  EscapeState state = kAfterEsc;
  for (int taken = 0; taken < kEscapeMaxBytes; ++taken) {
    const int byte = nextByteWithinGap();
    if (byte == -1) return state == kAfterEsc ? kEscapeAlone : kEscapeSequence;
    const EscapeTransition& t = transitionFor(kStates, state, static_cast<uint8_t>(byte));
    if (t.action == kLeave) return state == kAfterEsc ? kEscapeBeforeByte : kEscapeSequence;
    receiveByte();
    if (t.action == kFinish) return kEscapeSequence;
    state = t.next;
  }
  return kEscapeSequence;
}
