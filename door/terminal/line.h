// The caller's line: the platform's line, guarded by local mode, with plain answers.
#pragma once
#include <cstdint>

constexpr int kNothingWaits = -1;  // what peekByte and receiveByte give when no byte waits

// The line's state is the line record (records.h): line.port, line.localMode, line.name.
bool openLine();            // fatal code 1 when a non-zero port has no line
void closeLine();
void transmitByte(uint8_t byte);
bool carrierPresent();      // always true in local mode
void flushLine();           // what was sent leaves now (a full side waited for, the consoles served)
int peekByte();             // the next byte, left waiting; kNothingWaits when none
int receiveByte();          // the next byte, taken; kNothingWaits when none
