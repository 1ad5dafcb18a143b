// kwcomp puts a new database in place beside the old one: a door holding the old response
// file goes on reading it, a compilation that fails leaves the old files whole and no
// temporary file behind, and links and permissions of the sysop's files stay as they were.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>

#include <set>

#include "compiler/output.h"
#include "platform/files.h"
#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

const std::string kOld = "[A]\r\nThe first answer of the old database.\r\nAnother old one.\r\n";
const std::string kNew = "[A]\r\nNew.\r\nNewer.\r\n";

std::set<std::string> namesIn(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.insert(e.path().filename().string());
  return names;
}

TEST(Replace, AnOpenResponseFileKeepsTheOldLines) {
  ScratchDir dir;
  ASSERT_EQ(compileScript(dir, kOld).result, 0);
  int held = openCaselessFile("zOLVARA.NDX");  // as a running door holds it
  ASSERT_GE(held, 0);
  Compiled fresh = compileScript(dir, kNew);
  ASSERT_EQ(fresh.result, 0);
  EXPECT_EQ(fresh.ndx, "New.\r\nNewer.\r\n");
  char line[256];
  // Offset 6 is the second line of the new file, and the middle of a line of the old one.
  EXPECT_EQ(readResponseLineAt(held, 6, line), 33);
  EXPECT_STREQ(line, "rst answer of the old database.\r\n");
  EXPECT_EQ(readResponseLine("zOLVARA.NDX", 6, line), 8);
  EXPECT_STREQ(line, "Newer.\r\n");
  close(held);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX"}));
}

// At the process's file size limit the new response file cannot be written whole: kwcomp
// reports it, and the old database is there byte for byte, with nothing beside it.
TEST(Replace, AFailedCompilationLeavesTheOldDatabaseWhole) {
  ScratchDir dir;
  ASSERT_EQ(compileScript(dir, kOld).result, 0);
  std::string oldKwd = readFile(dir / "zOLVARA.KWD");
  std::string oldNdx = readFile(dir / "zOLVARA.NDX");
  std::string big = "[B]\r\n";
  for (int i = 0; i < 10; ++i) big += std::string(200, static_cast<char>('a' + i)) + "\r\n";
  writeFile(dir / "zOLVARA.TXT", big);
  pid_t pid = fork();
  if (pid == 0) {
    ignoreFileSizeSignal();
    struct rlimit limit = {1000, 1000};  // the new table of 40400 bytes cannot be written either
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
    std::fclose(stderr);
    _exit(compileKeywords());
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kDatabaseNotWritten);
  EXPECT_TRUE(sameBytes(readFile(dir / "zOLVARA.KWD"), oldKwd));
  EXPECT_EQ(readFile(dir / "zOLVARA.NDX"), oldNdx);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX"}));
}

// kwcomp stopped while it writes (Ctrl-C, a kill from a script): its temporary files go with
// it, and the old files stay.
TEST(Replace, AStoppedCompilationLeavesNothingBehind) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    ScratchDir dir;
    writeFile(dir / "zOLVARA.KWD", "old table");
    pid_t pid = fork();
    if (pid == 0) {
      DatabaseFile kwd, ndx;
      if (!openDatabaseFile(kwd, kKwdName) || !openDatabaseFile(ndx, kNdxName)) _exit(99);
      writeDatabaseFile(kwd, "half a table", 12);
      raise(sig);
      _exit(98);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(readFile(dir / "zOLVARA.KWD"), "old table");
    EXPECT_EQ(namesIn(dir), std::set<std::string>{"zOLVARA.KWD"});
  }
}

// A sysop who keeps the table elsewhere behind a link keeps the link; a file's mode stays, and a
// new file gets the mode a plain create gives it.
TEST(Replace, LinksAndModesStay) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "store");
  writeFile(dir / "store" / "table", "old table");
  ASSERT_EQ(chmod((dir / "store" / "table").c_str(), 0640), 0);
  std::filesystem::create_symlink("store/table", dir / "zOLVARA.KWD");
  mode_t old = umask(022);
  Compiled out = compileScript(dir, kNew);
  umask(old);
  ASSERT_EQ(out.result, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "zOLVARA.KWD"));
  EXPECT_TRUE(sameBytes(readFile(dir / "store" / "table"), tableBytes({recordBytes({"A"}, {0, 6})})));
  struct stat st;
  ASSERT_EQ(stat((dir / "store" / "table").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(stat((dir / "zOLVARA.NDX").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(namesIn(dir), (std::set<std::string>{"zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX", "store"}));
  std::set<std::string> stored;
  for (const auto& e : std::filesystem::directory_iterator(dir / "store")) stored.insert(e.path().filename().string());
  EXPECT_EQ(stored, std::set<std::string>{"table"});
}

}  // namespace
