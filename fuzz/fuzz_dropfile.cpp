// The drop file reader on arbitrary DORINFO1.DEF contents: it never ends the run for a file
// that opens, every text it fills is terminated, at most 35 characters and without its line
// end, the first name starts the full name, and the line is open exactly when a port was named.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzzDir() + "/DORINFO1.DEF";
  fuzzWriteFile(path, data, size);
  testReset();
  resetRunState();
  try {
    readDropFile(path.c_str());
  } catch (const TestExit& e) {
    fuzzFail(__FILE__, __LINE__, "no exit", "a readable drop file ended the run with %d",
             e.status);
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
  FUZZ_CHECK(localMode == !testLineIsOpen(), "local mode %d with the line %s", localMode,
             testLineIsOpen() ? "open" : "closed");
  checkProperCaseSettles(session.userFullName);
  checkProperCaseSettles(session.userLocation);
  return 0;
}
