// The caller's connection as the BBS hands it to the door: standard input and output,
// an inherited socket (raw or telnet), a TCP connection to the BBS, one telnet caller the
// door waits for itself, or a serial device.
#pragma once
#include <cstdint>

// A caller's side that takes no byte for this long (flow control held, a dead peer) counts as
// gone, so that the door cannot hang on a write.
constexpr int kLineStallMs = 60000;

// name: "stdio", "fd:N", "telnet:N" (an inherited socket that speaks telnet),
// "tcp:HOST:PORT", "listen:HOST:PORT" (waits for one telnet caller) or a device path such as
// "/dev/ttyS0". False when the line cannot be opened or the descriptor is not usable.
bool lineDeviceOpen(const char* name);
// Why the last lineDeviceOpen failed, as the system said it ("Connection refused").
const char* lineDeviceOpenFailure();
// Sends what is collected (waiting for the caller's side a while when it is full); restores a
// tty or serial port.
void lineDeviceClose();
// Collects the byte for the caller; it leaves with the next flush, when the collection is
// full, or when a peek finds nothing from the caller. Never raises SIGPIPE and never waits:
// false when the collection is full and the caller's side takes nothing now. The byte is not
// taken then; wait for room (waitLineRoom) and write it again.
bool lineDeviceWrite(uint8_t b);
// Writes out what is collected, as far as the caller's side takes it now, never waiting.
// False when bytes are left because that side is full (wait with waitLineRoom and flush
// again); true when nothing is left: all sent, or the caller gone and the bytes dropped.
bool lineDeviceFlush();
// Async-signal-safe: marks the line as gone, so the next carrier test fails.
void lineDeviceHangUp();
// No system call per byte: false once a read saw end of file or an error, a write or flush
// could not go out, the line was hung up, or DCD was found down (asked for at most ten times
// a second).
bool lineDeviceCarrier();
int lineDevicePeek();             // the next byte, left waiting; -1 when none
int lineDeviceRead();             // removes and returns the next byte; -1 when none
int lineDeviceFd();               // the descriptor to wait on, -1 when closed
bool lineDeviceUsesStdout();      // true when the caller is on standard output
