// The one wait of the real platform. Every wait, pause and flush of the door comes here: one
// poll() over the sysop's keyboard, the caller's line (readable, or writable while output is
// pending), the wake pipe and the descriptors its caller adds (the consoles'), against one
// deadline. What a wait is not for is still served on the way: keys are read into the
// keyboard queue.
#pragma once
#include <cstdint>

#include "platform/wait.h"

// What may end a wait.
constexpr unsigned kEventLineIn = 1u << 0;    // a caller byte, or the line's end or error
constexpr unsigned kEventLineOut = 1u << 1;   // the line takes output again
constexpr unsigned kEventLineGone = 1u << 2;  // the line hung up (watched for this alone, or DCD down)
constexpr unsigned kEventKey = 1u << 3;       // a key at the terminal, or an ESC to settle
constexpr unsigned kEventSignal = 1u << 4;    // a handled signal
constexpr unsigned kEventEnd = 1u << 5;       // a hang-up or a request to end (signalEndStatus)
constexpr unsigned kEventExtra = 1u << 6;     // an extra descriptor ready, or the extras' deadline

// Waits until one of the wanted events, an ending signal, the deadline (monotonicNs()) or,
// with extras, one of them or their deadline comes. Returns the events that ended it; 0 when
// the deadline came. A line that is not awaited is still watched for its hang-up, which is
// marked (lineDeviceHangUp) and ends the wait when kEventLineGone is wanted.
unsigned waitEvents(unsigned wanted, uint64_t deadlineNs, WaitExtras* extras = nullptr);
