// The kwcomp program as a sysop runs it: console lines, exit status and files, in a
// directory of its own.
#include <string>

#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

// Runs kwcomp once per test in a fresh ScratchDir that the test first fills with a script, old
// files or an obstacle, then compares exit status, both output streams and the files left. The
// heading is expected in every run, even without a script, so what follows it tells the outcomes
// apart: the completion line with status 0, the not-found line with 1, nothing more with 2.
const std::string kHeading =
    "zOLVARA Keywords Compiler v1.00\n" + std::string(55, '-') + "\n" +
    "Compiling file [zOLVARA.TXT]...\n";

TEST(Program, CompilesTheScript) {
  ScratchDir dir;
  writeFile(dir / "zOLVARA.TXT", "[HELLO,HI]\r\nHi there, @U!\r\nHello to you too.\r\n");
  ProgramRun run = runKwcomp(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kHeading + "Compilation completed!\n");
  EXPECT_EQ(run.err, "zOLVARA.TXT: 1 group, 2 keywords, 2 replies; 0 warnings\n");
  // The numbers are byte offsets of the replies in zOLVARA.NDX: "Hi there, @U!" is 13 bytes and
  // its CR LF 2, so the second reply starts at 15.
  EXPECT_TRUE(sameBytes(readFile(dir / "zOLVARA.KWD"), tableBytes({recordBytes({"HELLO", "HI"}, {0, 15})})));
  EXPECT_EQ(readFile(dir / "zOLVARA.NDX"), "Hi there, @U!\r\nHello to you too.\r\n");
}

TEST(Program, WarningsGoToStandardErrorOnly) {
  ScratchDir dir;
  writeFile(dir / "zOLVARA.TXT", "stray\r\n[HELLO]\r\nHi!\r\n");
  ProgramRun run = runKwcomp(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kHeading + "Compilation completed!\n");
  EXPECT_EQ(run.err,
            "zOLVARA.TXT line 1: response before the first group header skipped\n"
            "zOLVARA.TXT: 1 group, 1 keyword, 1 reply; 1 warning\n");
}

TEST(Program, MissingScriptCreatesNothing) {
  ScratchDir dir;
  ProgramRun run = runKwcomp(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kHeading + "File [zOLVARA.TXT] not found!\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.KWD"));
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.NDX"));
}

TEST(Program, MissingScriptLeavesOldDatabaseAlone) {
  ScratchDir dir;
  writeFile(dir / "zOLVARA.KWD", "old table");
  writeFile(dir / "zOLVARA.NDX", "old responses\r\n");
  ProgramRun run = runKwcomp(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kHeading + "File [zOLVARA.TXT] not found!\n");
  EXPECT_EQ(readFile(dir / "zOLVARA.KWD"), "old table");
  EXPECT_EQ(readFile(dir / "zOLVARA.NDX"), "old responses\r\n");
}

TEST(Program, DatabaseThatCannotBeCreated) {
  ScratchDir dir;
  writeFile(dir / "zOLVARA.TXT", "[A]\r\nx\r\n");
  // A directory under the table's name is an obstacle that no file can replace, so the run fails
  // after the script was found.
  std::filesystem::create_directory(dir / "zOLVARA.KWD");
  ProgramRun run = runKwcomp(dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, kHeading);
  EXPECT_NE(run.err.find("cannot create zOLVARA.KWD"), std::string::npos) << run.err;
}

TEST(Program, FullDiskIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  writeFile(dir / "zOLVARA.TXT", "[A]\r\nx\r\n");
  // Opening /dev/full works but each write to it fails for lack of space, which leads to "cannot
  // write" rather than "cannot create".
  std::filesystem::create_symlink("/dev/full", dir / "zOLVARA.NDX");
  ProgramRun run = runKwcomp(dir);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, kHeading);
  EXPECT_NE(run.err.find("cannot write zOLVARA.NDX"), std::string::npos) << run.err;
}

}  // namespace
