// The caller's line: the platform's line, guarded by local mode, with plain answers.
#pragma once
#include <cstdint>

constexpr int kNothingWaits = -1;  // what peekByte and receiveByte give when no byte waits

extern int fossilPort;      // the drop file's COM number; after openLine the line's port
extern bool localMode;      // true: no line, the sysop is at the console
extern bool initResult;     // true when openLine opened a line
extern const char* lineName;// how the BBS hands the line over (--line=LINE), "stdio" by default

void resetLine();           // start values: port 0, local mode, no line, "stdio"
bool openLine();            // fatal code 1 when a non-zero port has no line
void closeLine();
void transmitByte(uint8_t byte);
bool carrierPresent();      // always true in local mode
void flushLine();           // what was sent leaves now (a full side waited for, the consoles served)
int peekByte();             // the next byte, left waiting; kNothingWaits when none
int receiveByte();          // the next byte, taken; kNothingWaits when none
