// The real door's command line as a sysop types it: --help and --version, and every mistake
// with its message on standard error and its status, before any file is read or line opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/runprogram.h"

namespace {

const std::string kDoor = std::string(ZOLVARA_BIN_DIR) + "/zOLVARA";

TEST(DoorCommands, HelpAndVersionGoToStandardOutputAndEndWith0) {
  runprogram::Result help = runprogram::run(kDoor, {"--help"}, ::testing::TempDir());
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"--line=LINE", "--term=TYPE", "--node=N", "DROPFILE", "--console",
                           "tcp:HOST:PORT", "zOLVARA.cfg", "zOLVARA.KWD", "zOLVARA.LOG",
                           "Exit status:", "64", "zOLVARA(1)"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  EXPECT_EQ(help.out.find("SPEC"), std::string::npos);

  runprogram::Result version = runprogram::run(kDoor, {"--version"}, ::testing::TempDir());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("zOLVARA ") + ZOLVARA_VERSION + "\n");
  EXPECT_EQ(version.err, "");
}

struct UsageCase {
  std::vector<std::string> args;
  const char* message;  // the first line on standard error, after "PROGRAM: "
};

// Each is refused before the drop file (none exists in the test's directory) is looked for.
TEST(DoorCommands, EachMistakeIsAUsageErrorThatSaysWhatIsWrong) {
  const std::string lineForms =
      ": LINE is stdio, fd:N, telnet:N, tcp:HOST:PORT, listen:HOST:PORT (PORT 1 to 65535) or a "
      "device path";
  const UsageCase cases[] = {
      {{"--line=bogus"}, "not a line in '--line=bogus'"},
      {{"--line=tcp:127.0.0.1"}, "not a line in '--line=tcp:127.0.0.1'"},
      {{"--line=tcp:127.0.0.1:99999"}, "not a line in '--line=tcp:127.0.0.1:99999'"},
      {{"--line=tcp:127.0.0.1:0"}, "not a line in '--line=tcp:127.0.0.1:0'"},
      {{"--line=tcp::2323"}, "not a line in '--line=tcp::2323'"},
      {{"--line=listen:127.0.0.1:"}, "not a line in '--line=listen:127.0.0.1:'"},
      // An IPv6 address needs its brackets: this would be every interface's port 1.
      {{"--line=listen:::1"}, "not a line in '--line=listen:::1'"},
      {{"--line=tcp:::1:2323"}, "not a line in '--line=tcp:::1:2323'"},
      {{"--line=listen:[]:2323"}, "not a line in '--line=listen:[]:2323'"},
      {{"--line=fd:"}, "not a line in '--line=fd:'"},
      {{"--line=fd:-1"}, "not a line in '--line=fd:-1'"},
      {{"--line=telnet:65536"}, "not a line in '--line=telnet:65536'"},
      {{"--line=dev/ttyS0"}, "not a line in '--line=dev/ttyS0'"},
      {{"--line="}, "not a line in '--line='"},
      {{"--line"}, "unknown option '--line'"},
      {{"--term=vt100"}, "bad value in '--term=vt100'"},
      {{"--node=0"}, "bad value in '--node=0'"},
      {{"--node=32768"}, "bad value in '--node=32768'"},
      {{"--lines=stdio"}, "unknown option '--lines=stdio'"},
      {{"--line=stdio", "--bogus", "DORINFO1.DEF"}, "unknown option '--bogus'"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    runprogram::Result r = runprogram::run(kDoor, c.args, ::testing::TempDir());
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "") << "nothing reaches the caller's standard output";
    std::string first = r.err.substr(0, r.err.find('\n'));
    std::string expected = kDoor + ": " + c.message;
    if (expected.find("not a line") != std::string::npos) expected += lineForms;
    EXPECT_EQ(first, expected);
    EXPECT_NE(r.err.find("usage: " + kDoor + " [--line=LINE]"), std::string::npos) << r.err;
  }
}

}  // namespace
