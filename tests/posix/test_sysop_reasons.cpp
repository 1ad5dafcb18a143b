// The real door tells the sysop on standard error why it cannot go on, beside the screen texts,
// which stay as they are: which line cannot be opened and the system's reason, which drop file
// or keyword file is missing and why, and a door directory it cannot write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/posix/dropfiles.h"
#include "tests/posix/loopback.h"
#include "tests/support/filebytes.h"
#include "tests/support/runprogram.h"
#include "tests/support/second_user.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A door on pipes whose caller sends nothing and goes: the end of every run here that gets
// as far as the chat.
const std::string kCarrierLost = "\nCarrier Lost! Line dropped!\a\n";

class SysopReasons : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = freshTempDir("zolvara-reasons");
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"zOLVARA", "zOLVARA.KWD", "zOLVARA.NDX"})
      fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / name, dir / name);
    filebytes::writeFile(dir / "DORINFO1.DEF", kLineDropFile);
    filebytes::writeFile(dir / "zOLVARA.cfg", "zOLVARAPageLength = 0\nzOLVARASaveLog = YES\n");
  }
  void TearDown() override { fs::remove_all(dir); }
  runprogram::Result door(const std::vector<std::string>& args) {
    return runprogram::run((dir / "zOLVARA").string(), args, dir.string());
  }
};

std::string openError(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) close(fd);
  return fd >= 0 ? "it is no terminal, and so no serial port" : std::strerror(errno);
}

TEST_F(SysopReasons, ALineThatCannotBeOpenedIsNamedWithTheReason) {
  int inUse = -1;
  int busyPort = -1;
  inUse = listenOnLoopback(busyPort);
  ASSERT_GE(inUse, 0);
  std::string refused = "tcp:127.0.0.1:" + std::to_string(freePort());
  std::string busy = "listen:127.0.0.1:" + std::to_string(busyPort);
  struct Case {
    std::string line;
    std::string reason;
  };
  const Case cases[] = {
      {refused, "Connection refused"},
      {busy, "Address already in use"},
      {"tcp:no-such-host.invalid:23", "the host is neither a numeric address nor a name in /etc/hosts"},
      {"fd:99", "Bad file descriptor"},
      {"telnet:0", "the descriptor is not open for reading and writing"},
      {"/dev/ttyS9", openError("/dev/ttyS9")},
      {"/etc/passwd", "it is no terminal, and so no serial port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    runprogram::Result r = door({"--line=" + c.line, "DORINFO1.DEF"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nNo Fossil driver present!\a\n");
    EXPECT_EQ(r.err, "zOLVARA: the line " + c.line + " cannot be opened: " + c.reason + "\n");
  }
  close(inUse);
}

TEST_F(SysopReasons, AMissingDropFileOrKeywordFileIsNamedWithTheReason) {
  runprogram::Result missing = door({"NOTHERE.DEF"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "\nDORINFO1.DEF not found\a\n");
  EXPECT_EQ(missing.err, "zOLVARA: the drop file NOTHERE.DEF cannot be opened: No such file or directory\n");

  runprogram::Result directory = door({"/tmp"});
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.err, "zOLVARA: the drop file /tmp cannot be opened: Is a directory\n");

  fs::remove(dir / "zOLVARA.NDX");
  runprogram::Result mute = door({"--line=stdio", "DORINFO1.DEF"});  // no caller: ends with 3
  EXPECT_EQ(mute.status, 3);
  // The caller is on standard output: the screen text takes the error output after the reason.
  EXPECT_EQ(mute.err, "zOLVARA: the replies " + (dir / "zOLVARA.NDX").string() +
                          " cannot be opened: No such file or directory; the Co-SysOp has nothing to "
                          "say\n" + kCarrierLost);

  fs::remove(dir / "zOLVARA.KWD");
  runprogram::Result table = door({"--line=stdio", "DORINFO1.DEF"});
  EXPECT_EQ(table.status, 6);
  EXPECT_NE(table.out.find("File I/O error"), std::string::npos) << "the caller is told";
  EXPECT_EQ(table.err, "zOLVARA: the keyword table " + (dir / "zOLVARA.KWD").string() +
                           " cannot be opened: No such file or directory\n\nFile I/O error\a\n");
}

// A directory of root's that the door's user may read but not write: the chat runs as it did,
// without a log and a console, and the sysop hears it once. The door runs as a second user.
TEST_F(SysopReasons, ADoorDirectoryThatCannotBeWrittenIsSaidOnce) {
  seconduser::User user = seconduser::get();
  if (!user.available) GTEST_SKIP() << user.why;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::string expected = "zOLVARA: the door directory " + dir.string() +
                         "/ cannot be written (Permission denied): no chat log, no console\n" +
                         kCarrierLost;
  std::string program = (dir / "zOLVARA").string();
  int status = seconduser::runAs(user, [&] {
    runprogram::Result r = runprogram::run(program, {"--line=stdio", "DORINFO1.DEF"}, dir.string());
    if (r.status == 3 && r.err == expected) return 0;
    std::fprintf(stderr, "status %d, stderr: %s\n", r.status, r.err.c_str());
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(dir / "zOLVARA.LOG"));

  // Written by its own user, the same door says nothing.
  runprogram::Result own = door({"--line=stdio", "DORINFO1.DEF"});
  EXPECT_EQ(own.status, 3);
  EXPECT_EQ(own.err, kCarrierLost);
}

}  // namespace
