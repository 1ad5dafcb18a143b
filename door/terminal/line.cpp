// The caller's line on top of whatever line the platform opened. In local mode (COM0) no
// platform line call is ever made.
#include "door/terminal/line.h"

#include "door/session/records.h"
#include "door/session/session.h"
#include "door/terminal/fault.h"
#include "door/terminal/wait.h"
#include "platform/line.h"

int fossilPort = 0;
bool localMode = true;
bool initResult = false;
const char* lineName = "stdio";

void resetLine() {
  fossilPort = 0;
  localMode = true;
  initResult = false;
  lineName = "stdio";
}

bool openLine() {
  if (fossilPort != 0) {
    localMode = false;
    --fossilPort;
    initResult = lineDeviceOpen(lineName);
    if (!initResult) {
      tellSysop("the line %s cannot be opened: %s", lineName, lineDeviceOpenFailure());
      fatalExit(1);
    }
  }
  return initResult;
}

void closeLine() {
  if (!initResult) return;
  drainLine();
  lineDeviceClose();
}

void transmitByte(uint8_t byte) {
  if (!localMode) sendLineByte(byte);
}

void flushLine() {
  if (!localMode) drainLine();
}

bool carrierPresent() { return localMode || lineDeviceCarrier(); }

namespace {
int byteOrNothing(int b) { return b < 0 ? kNothingWaits : b & 0xFF; }
}  // namespace

// Without a line nothing ever waits; answering "nothing" keeps a stray call harmless.
int peekByte() { return localMode ? kNothingWaits : byteOrNothing(lineDevicePeek()); }

int receiveByte() { return localMode ? kNothingWaits : byteOrNothing(lineDeviceRead()); }
