// The caller's line on top of whatever line the platform opened. In local mode (COM0) no
// platform line call is ever made.
#include "door/terminal/line.h"

#include "door/session/records.h"
#include "door/session/session.h"
#include "door/terminal/fault.h"
#include "door/terminal/wait.h"
#include "platform/line.h"

bool openLine() {
  if (line.port != 0) {
    line.localMode = false;
    --line.port;
    line.opened = lineDeviceOpen(line.name);
    if (!line.opened) {
      tellSysop("the line %s cannot be opened: %s", line.name, lineDeviceOpenFailure());
      fatalExit(1);
    }
  }
  return line.opened;
}

void closeLine() {
  if (!line.opened) return;
  drainLine();
  lineDeviceClose();
}

void transmitByte(uint8_t byte) {
  if (!line.localMode) sendLineByte(byte);
}

void flushLine() {
  if (!line.localMode) drainLine();
}

bool carrierPresent() { return line.localMode || lineDeviceCarrier(); }

namespace {
int byteOrNothing(int b) { return b < 0 ? kNothingWaits : b & 0xFF; }
}  // namespace

// Without a line nothing ever waits; answering "nothing" keeps a stray call harmless.
int peekByte() { return line.localMode ? kNothingWaits : byteOrNothing(lineDevicePeek()); }

int receiveByte() { return line.localMode ? kNothingWaits : byteOrNothing(lineDeviceRead()); }
