// The caller's line, with the operations and answers of a FOSSIL driver.
#pragma once
#include <cstdint>

constexpr uint16_t kFossilSignature = 0x1954;
constexpr uint16_t kNothingWaits = 0xFFFF;

extern int16_t fossilPort;  // the drop file's COM number; after openLine the driver's port
extern bool localMode;      // true: no line, the sysop is at the console
extern uint16_t initResult; // 1954h when a line answered
extern const char* lineName;// how the BBS hands the line over (--line=LINE), "stdio" by default

void resetLine();           // start values: port 0, local mode, no result, spec "stdio"
uint16_t openLine();        // fatal code 1 when a non-zero port has no line
void closeLine();
void transmitByte(uint8_t byte);
uint16_t carrierPresent();  // 80h with carrier
uint16_t peekByte();        // FFFFh when nothing waits
uint16_t receiveByte();
