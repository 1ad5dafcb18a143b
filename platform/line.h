// The caller's connection as the BBS hands it to the door: standard input and output,
// an inherited socket, a TCP connection to the BBS, or a serial device.
#pragma once
#include <cstdint>

// spec: "stdio", "fd:N", "tcp:HOST:PORT" or a device path such as "/dev/ttyS0".
// False when the line cannot be opened or the descriptor is not usable.
bool lineDeviceOpen(const char* spec);
void lineDeviceClose();           // restores a tty or serial port as it was
void lineDeviceWrite(uint8_t b);  // returns once the byte is accepted; never raises SIGPIPE
bool lineDeviceCarrier();         // false after end of file, a hang-up, an error, DCD dropping
int16_t lineDevicePeek();         // the next byte, left waiting; -1 when none
int16_t lineDeviceRead();         // removes and returns the next byte; -1 when none
int lineDeviceFd();               // the descriptor to wait on, -1 when closed
bool lineDeviceUsesStdout();      // true when the caller is on standard output
