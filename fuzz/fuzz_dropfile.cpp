// The drop file reader on arbitrary contents, read once as DORINFO1.DEF and once as DOOR32.SYS:
// it ends the run only for a file too short for its format (status 2, no line opened); every
// text it fills is terminated, at most 35 characters and without its line end, the first name
// starts the full name, the line is open exactly when the file named one, and DOOR32.SYS gives
// a terminal type, node and line the door knows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

#include "door/session/records.h"
#include "door/startup/dropfile.h"
#include "door/session/session.h"
#include "door/startup/startup.h"
#include "door/terminal/line.h"
#include "fuzz/support.h"
#include "platform/test/testplatform.h"

namespace {

void checkText(const char* field, const char* name) {
  checkTerminated(field, kNameSize, name);
  FUZZ_CHECK(std::strlen(field) <= kNameSize - 1, "%s too long", name);
  FUZZ_CHECK(std::strchr(field, '\n') == nullptr, "%s keeps a line feed", name);
}

void checkProperCaseSettles(const char* field) {
  char once[kNameSize], twice[kNameSize];
  std::memcpy(once, field, kNameSize);
  properCase(once);
  std::memcpy(twice, once, kNameSize);
  properCase(twice);
  FUZZ_CHECK(std::memcmp(once, twice, kNameSize) == 0, "proper case of \"%s\" changes again",
             field);
  FUZZ_CHECK(std::strlen(once) == std::strlen(field), "proper case changed the length");
}

void checkDoor32() {
  FUZZ_CHECK(session.dropFileKind == kDoor32, "DOOR32.SYS read as kind %d", session.dropFileKind);
  const int type = static_cast<int>(session.termMode);
  FUZZ_CHECK(type >= 0 && type <= 2, "terminal type %d", type);
  FUZZ_CHECK(session.node >= 1, "node %d", session.node);
  FUZZ_CHECK(session.baudRate >= 0, "rate %d", static_cast<int>(session.baudRate));
  // The handle, when the file gives one: fd:N or telnet:N with N a descriptor number.
  if (std::strcmp(line.name, "stdio") != 0) {
    const char* digits = std::strncmp(line.name, "fd:", 3) == 0       ? line.name + 3
                         : std::strncmp(line.name, "telnet:", 7) == 0 ? line.name + 7
                                                                     : nullptr;
    FUZZ_CHECK(digits && *digits && std::strspn(digits, "0123456789") == std::strlen(digits),
               "line \"%s\"", line.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* name : {"DORINFO1.DEF", "door32.sys"}) {
    const std::string path = fuzzDir() + "/" + name;
    fuzzWriteFile(path, data, size);
    testReset();
    resetRecords();
    try {
      readDropFile(path.c_str());
    } catch (const TestExit& e) {
      // A file with fewer lines than its format has ends the run with 2, before any line.
      if (e.status != 2)
        fuzzFail(__FILE__, __LINE__, "no exit", "a readable %s ended the run with %d", name,
                 e.status);
      FUZZ_CHECK(!testLineIsOpen(), "a short %s opened the line", name);
      continue;
    }
    checkSessionTexts();
    checkText(session.bbsName, "bbsName");
    checkText(session.sysopFirstName, "sysopFirstName");
    checkText(session.sysopFullName, "sysopFullName");
    checkText(session.userFirstName, "userFirstName");
    checkText(session.userFullName, "userFullName");
    checkText(session.userLocation, "userLocation");
    FUZZ_CHECK(std::strncmp(session.userFullName, session.userFirstName,
                            std::strlen(session.userFirstName)) == 0,
               "full name \"%s\" does not start with \"%s\"", session.userFullName,
               session.userFirstName);
    FUZZ_CHECK(std::strncmp(session.sysopFullName, session.sysopFirstName,
                            std::strlen(session.sysopFirstName)) == 0,
               "sysop's full name does not start with the first");
    FUZZ_CHECK(line.localMode == !testLineIsOpen(), "local mode %d with the line %s", line.localMode,
               testLineIsOpen() ? "open" : "closed");
    checkProperCaseSettles(session.userFullName);
    checkProperCaseSettles(session.userLocation);
    if (name[0] == 'd') checkDoor32();
  }
  return 0;
}
