// The caller's line with the contract of a FOSSIL driver, on top of whatever line the platform
// opened. In local mode (COM0) no platform line call is ever made.
#include "door/terminal/line.h"

#include "door/session/session.h"
#include "platform/line.h"

int16_t fossilPort = 0;
bool localMode = true;
uint16_t initResult = 0;
const char* lineName = "stdio";

namespace {
constexpr uint16_t kCarrier = 0x80;
}  // namespace

void resetLine() {
  fossilPort = 0;
  localMode = true;
  initResult = 0;
  lineName = "stdio";
}

uint16_t openLine() {
  uint16_t result = 0;
  if (fossilPort != 0) {
    localMode = false;
    --fossilPort;
    // The platform answers yes or no; the driver's signature stands for yes.
    result = lineDeviceOpen(lineName) ? kFossilSignature : 0;
  }
  initResult = result;
  if (!localMode && result != kFossilSignature) fatalExit(1);
  return result;
}

void closeLine() {
  if (initResult == kFossilSignature) lineDeviceClose();
}

void transmitByte(uint8_t byte) {
  if (localMode) return;
  lineDeviceWrite(byte);
}

uint16_t carrierPresent() {
  if (localMode) return kCarrier;
  return lineDeviceCarrier() ? kCarrier : 0;
}

// Without a line nothing ever waits; answering "nothing" keeps a stray call harmless.
uint16_t peekByte() {
  if (localMode) return kNothingWaits;
  int16_t b = lineDevicePeek();
  return b < 0 ? kNothingWaits : static_cast<uint16_t>(b & 0xFF);
}

uint16_t receiveByte() {
  if (localMode) return kNothingWaits;
  int16_t b = lineDeviceRead();
  return b < 0 ? kNothingWaits : static_cast<uint16_t>(b & 0xFF);
}
