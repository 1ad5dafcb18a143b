// The one wait of the real platform. Every wait, pause and flush of the door comes here: one
// poll() over the sysop's keyboard, the caller's line (readable, or writable while output is
// pending), the wake pipe and the console sockets, against one deadline. What a wait is not
// for is still served on the way: the consoles, and keys read into the keyboard queue.
#pragma once
#include <cstdint>

// What may end a wait.
constexpr unsigned kEventLineIn = 1u << 0;    // a caller byte, or the line's end or error
constexpr unsigned kEventLineOut = 1u << 1;   // the line takes output again
constexpr unsigned kEventLineGone = 1u << 2;  // the line hung up (watched for this alone, or DCD down)
constexpr unsigned kEventKey = 1u << 3;       // a key at the terminal or from a console, or an ESC to settle
constexpr unsigned kEventSignal = 1u << 4;    // a handled signal
constexpr unsigned kEventEnd = 1u << 5;       // a hang-up or a request to end (signalEndStatus)

// Waits until one of the wanted events, an ending signal or the deadline (monotonicNs())
// comes. Returns the events that ended it; 0 when the deadline came. A line that is not
// awaited is still watched for its hang-up, which is marked (lineDeviceHangUp) and ends the
// wait when kEventLineGone is wanted.
unsigned waitEvents(unsigned wanted, uint64_t deadlineNs);
// For the line's flush: waits up to ms until the caller's side takes bytes again on fd,
// serving the consoles and the keyboard meanwhile. False when it stays full, fails, or the
// door is told to end.
bool waitLineWritable(int fd, int ms);
