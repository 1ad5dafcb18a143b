// What the real platform's line tells the rest of the real platform and its tests; not for
// the door.
#pragma once
#include <cstdint>

// A byte already taken in waits in the read-ahead buffer (no system call): such a byte never
// shows on the descriptor.
bool lineDeviceHolding();

// The descriptor the caller's bytes go out on, for the wait's look at its room; -1 when closed.
int lineDeviceOutFd();

// The line is a terminal of its own (a serial port, or a tty handed over as fd:N), whose DCD
// only shows when asked for. Known from the opening: no system call.
bool lineDeviceIsTerminal();

// The line's own system calls since the line was opened, so that tests can hold the door to
// a few calls per byte without tracing it.
struct LineCounts {
  uint32_t reads;   // read and recv
  uint32_t writes;  // write and send
  uint32_t polls;
  uint32_t others;  // DCD queries
};
LineCounts lineDeviceCounts();

// From the one wait: true when it watched the line and nothing came, so that the door's looks
// until the next wait read nothing; false at the start of every wait.
void lineDeviceQuiet(bool quiet);
