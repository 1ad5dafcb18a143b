// zOLVARA.cfg with arbitrary contents, read as the door reads it at start: every setting ends
// inside its documented range, every colour string is the one for its attribute, the windows
// fit the chat screen and hold their cursors, and the texts the lookups give are terminated.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/startup/configure.h"
#include "door/startup/startup.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "fuzz/support.h"
#include "platform/test/testplatform.h"

namespace {

void checkPosition(const ScreenPos& p, const char* name) {
  FUZZ_CHECK(p.row >= 1 && p.row <= 23 && p.column >= 1 && p.column <= 80, "%s at %d;%d", name,
             p.row, p.column);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  const std::string key = in.ConsumeRandomLengthString(300);
  const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
  static const std::string program = [] {
    fuzzWriteFile(fuzzDir() + "/zOLVARA.KWD", "", 0);  // an empty table opens
    return fuzzDir() + "/zOLVARA";
  }();
  fuzzWriteFile(fuzzDir() + "/zOLVARA.cfg", file.data(), file.size());

  testReset();
  resetRecords();
  if (flags & 1) {
    line.port = 1;
    openLine();
  }
  session.termMode = static_cast<TerminalType>((flags >> 1) & 3);
  try {
    loadConfiguration(program.c_str());
    loadColors();
    loadLayout();
  } catch (const TestExit& e) {
    fuzzFail(__FILE__, __LINE__, "no exit", "the configuration ended the run with %d", e.status);
  }

  FUZZ_CHECK(settings.typingDelay >= 0, "typing delay %d", settings.typingDelay);
  FUZZ_CHECK(settings.pageLength <= 60, "page length %d", settings.pageLength);
  FUZZ_CHECK(settings.errorLevel >= 10, "error level %d", settings.errorLevel);
  FUZZ_CHECK(settings.saveLog == 0 || settings.saveLog == 1, "saveLog %d", settings.saveLog);
  FUZZ_CHECK(settings.pageSound == 0 || settings.pageSound == 1, "pageSound %d",
             settings.pageSound);
  const int rate = line.emulateBaudRate;
  FUZZ_CHECK(rate == 0 || rate >= 10, "emulated rate %d", rate);
  FUZZ_CHECK(line.localMode || line.emulateBaudRate == 0, "a rate emulated on a real line");
  for (int slot = 0; slot < kColorSlots; ++slot) {
    checkTerminated(settings.colorStrings[slot], kColorStringSize, "colour string");
    char expected[kColorStringSize];
    colorSequence(static_cast<uint8_t>(settings.colorAttributes[slot] & 0xFF), expected);
    FUZZ_CHECK(std::strcmp(expected, settings.colorStrings[slot]) == 0,
               "colour %d is not the string for its attribute", slot);
  }
  checkChatWindows();
  checkPosition(settings.botNamePos, "bot name");
  checkPosition(settings.userNamePos, "user name");
  checkPosition(settings.clockPos, "clock");
  checkSessionTexts();

  // Any key at all: the value found is terminated within its field.
  char value[kValueSize + 16];
  std::memset(value, 0x55, sizeof value);
  if (lookupSetting(settings.configPath, key.c_str(), value) == 0) {
    FUZZ_CHECK(std::memchr(value, 0, kValueSize) != nullptr, "value for \"%s\" unterminated",
               key.c_str());
    FUZZ_CHECK(static_cast<uint8_t>(value[kValueSize]) == 0x55, "value ran past its field");
  }
  // Normalising never lengthens a line.
  std::string line(file.begin(), file.end());
  line = line.substr(0, line.find('\0'));
  std::vector<char> text(line.begin(), line.end());
  text.push_back(0);
  normalizeConfigLine(text.data());
  FUZZ_CHECK(std::strlen(text.data()) <= line.size(), "normalised line grew");
  return 0;
}
