// Display files with arbitrary contents sent to a caller of any terminal type, with arbitrary
// keys for their ^A waits and arbitrary caller bytes waiting on the line. The file is sent to
// its end or the run ends as the door's countdowns say; the cursor stays inside the window, the
// interpreter in one of its states, and the sysop's terminal shows the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/session/config.h"
#include "door/session/records.h"
#include "door/startup/configure.h"
#include "door/startup/startup.h"
#include "door/terminal/display.h"
#include "door/terminal/line.h"
#include "door/terminal/render.h"
#include "fuzz/support.h"
#include "platform/test/testplatform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const char* const kExtensions[4] = {".ASC", ".ANS", ".AVT", ".AVT"};
  testReset();
  resetRecords();
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  if (flags & 1) {
    line.port = 1;
    openLine();
  }
  session.termMode = static_cast<TerminalType>((flags >> 1) & 3);
  session.timeLeft = 1 + (flags >> 3);
  std::strcpy(session.userFullName, "Dennis Ruiz");
  std::strcpy(session.bbsName, "Lantern Cove BBS");
  loadColors();
  const int keys = in.ConsumeIntegralInRange<int>(0, 8);
  for (int k = 0; k < keys; ++k)
    testKey(in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegralInRange<uint32_t>(0, 2000));
  const std::vector<uint8_t> caller = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 16));
  testLineArrive(caller.data(), caller.size(), in.ConsumeIntegralInRange<uint32_t>(0, 2000));
  const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
  const std::string base = fuzzDir() + "/SCREEN";
  fuzzWriteFile(base + kExtensions[static_cast<int>(session.termMode)], file.data(), file.size());

  int status = -1;
  try {
    status = showDisplayFile(base.c_str());
  } catch (const TestExit& e) {
    // Only the countdowns end a wait for a key; a line that is there keeps its carrier.
    FUZZ_CHECK(e.status == 4 || e.status == 5, "a display file ended the run with %d", e.status);
    status = 0;
  }
  FUZZ_CHECK(status == 0, "an existing file gave %d", status);
  const int state = line.terminal.escapeState;
  FUZZ_CHECK(state >= 0 && state <= 6, "interpreter state %d", state);
  checkScreenCursor();
  static SysopTerminal terminal;
  sysopTerminalReset(&terminal);
  sysopTerminalDraw(&terminal);
  return 0;
}
