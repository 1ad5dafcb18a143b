// The real door against files that are not what they should be: a log at the process's file
// size limit, FIFOs and devices under the door's names, a database compiled while it runs, a
// terminal type without display files. The door must neither hang, nor die, nor send its own
// program file to the caller.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "tests/posix/door_pty.h"

namespace {

using namespace doorpty;

class FileFaults : public DoorOnPty {
 protected:
  void SetUp() override { makeDoorDirectory(); }
};

// A log that has reached the limit (every write fails with EFBIG), and one just below it (the
// first write is cut short at the limit): every entry is lost whole, the chat goes on, the log
// keeps its old bytes and no torn entry.
TEST_F(FileFaults, LogAtTheFileSizeLimitLosesItsEntriesOnly) {
  constexpr rlim_t kLimit = 65536;
  for (rlim_t size : {kLimit, kLimit - 20}) {
    SCOPED_TRACE(size);
    std::string old(size, 'o');
    writeFile(dir / "zOLVARA.LOG", old);
    screen.clear();
    start({}, kLimit);
    chatAndLeave({"hello there", "how are you"});
    EXPECT_EQ(waitForExit(), 0) << "signal " << signalled << "\n" << screen;
    EXPECT_TRUE(log() == old) << "log of " << log().size() << " bytes";
    close(pty);
    pty = -1;
  }
}

struct OddFile {
  const char* name;
  enum Kind { kFifo, kDevZero, kDirectory } kind;
  int status;           // the door's exit status
  bool conversation;    // the conversation is logged (the configuration was read)
  bool replies;         // the bot's replies are logged
};

void PrintTo(const OddFile& c, std::ostream* os) { *os << c.name << " kind " << c.kind; }

class OddFiles : public FileFaults, public ::testing::WithParamInterface<OddFile> {};

// Anything but a regular file under one of the door's names counts as missing, and is never
// waited on: a FIFO with no writer would block its open for ever, /dev/zero reads for ever.
TEST_P(OddFiles, CountAsMissing) {
  const OddFile& c = GetParam();
  fs::path where = dir / c.name;
  fs::remove(where);
  if (c.kind == OddFile::kFifo) {
    ASSERT_EQ(mkfifo(where.c_str(), 0644), 0) << std::strerror(errno);
  } else if (c.kind == OddFile::kDevZero) {
    fs::create_symlink("/dev/zero", where);
  } else {
    fs::create_directory(where);
  }
  // A reader on a FIFO log: a door that opened it would write its entries into it.
  int reader = std::string(c.name) == "zOLVARA.LOG" && c.kind == OddFile::kFifo
                   ? open(where.c_str(), O_RDONLY | O_NONBLOCK)
                   : -1;
  start();
  // Without the configuration the page lasts its default 20 steps: the sysop ends it with C.
  if (c.status == 0 && !c.conversation) type("c");
  if (c.status == 0) chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), c.status) << "signal " << signalled << "\n" << screen;
  if (reader >= 0) {
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
  }
  if (c.status != 0) return;
  EXPECT_EQ(count("Dennis Ruiz of Tidewater, Va entered zOLVARA\n"), 1u) << log();
  EXPECT_EQ(count("User Dennis: hello there\n"), c.conversation ? 1u : 0u) << log();
  EXPECT_EQ(count("Co-SysOp zOLVARA: ") > 0, c.replies) << log();
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddFiles,
    ::testing::Values(
        OddFile{"zOLVARA.cfg", OddFile::kFifo, 0, false, false},
        OddFile{"zOLVARA.cfg", OddFile::kDevZero, 0, false, false},
        OddFile{"zOLVARA.NDX", OddFile::kFifo, 0, true, false},  // empty replies
        OddFile{"zOLVARA.NDX", OddFile::kDevZero, 0, true, false},
        OddFile{"zOLVARA.ANS", OddFile::kFifo, 0, true, true},  // the built-in chat screen
        OddFile{"dEDUZIVO.ANS", OddFile::kDevZero, 0, true, true},
        OddFile{"zOLVARA.KWD", OddFile::kFifo, 6, false, false},  // "File I/O error"
        OddFile{"zOLVARA.KWD", OddFile::kDirectory, 6, false, false},
        OddFile{"DORINFO1.DEF", OddFile::kFifo, 2, false, false}));  // "DORINFO1.DEF not found"

// The log alone as a FIFO: with no conversation to check, the chat must simply end.
TEST_F(FileFaults, FifoLogWithoutReaderLosesEveryEntry) {
  ASSERT_EQ(mkfifo((dir / "zOLVARA.LOG").c_str(), 0644), 0);
  start();
  chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), 0) << screen;
  struct stat st;
  ASSERT_EQ(lstat((dir / "zOLVARA.LOG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// kwcomp puts a new database in place while a door chats: the door goes on answering from the
// one it started with (its replies are not cut from the middle of the new file's lines), and
// a door started afterwards answers from the new one.
TEST_F(FileFaults, ARunningDoorKeepsTheDatabaseItStartedWith) {
  auto compile = [&](const std::string& script) {
    writeFile(dir / "zOLVARA.TXT", script);
    std::string command = "cd '" + dir.string() + "' && '" ZOLVARA_BIN_DIR "/kwcomp' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
  };
  compile("[OPENING DIALOG]\r\nThe old greeting, a long line to shift every offset after it.\r\n"
          "[ENDING DIALOG]\r\nThe old farewell.\r\n[NO KEYWORD]\r\nThe old answer.\r\n");
  start();
  ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: The old greeting") == 1; })) << log();
  compile("[OPENING DIALOG]\r\nNew hi.\r\n[ENDING DIALOG]\r\nNew bye.\r\n[NO KEYWORD]\r\nNew answer.\r\n");
  chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), 0) << screen;
  EXPECT_EQ(count("Co-SysOp zOLVARA: The old answer.\r\n"), 1u) << log();
  EXPECT_EQ(count("Co-SysOp zOLVARA: The old farewell.\r\n"), 1u) << log();

  fs::remove(dir / "zOLVARA.LOG");
  close(pty);
  pty = -1;
  screen.clear();
  start();
  chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), 0) << screen;
  EXPECT_EQ(count("Co-SysOp zOLVARA: New hi.\r\n"), 1u) << log();
  EXPECT_EQ(count("Co-SysOp zOLVARA: New answer.\r\n"), 1u) << log();
}

// A graphics line outside 0 to 3: no display file has an extension for it, and the bare base
// name zOLVARA is the door's own program file. The built-in screens are drawn instead.
TEST_F(FileFaults, UnknownTerminalTypeNeverSendsTheProgramFile) {
  std::string drop = kLocalDropFile;
  size_t graphics = drop.find("\r\n1\r\n50\r\n");
  ASSERT_NE(graphics, std::string::npos);
  drop.replace(graphics, 5, "\r\n7\r\n");
  writeFile(dir / "DORINFO1.DEF", drop);
  start();
  chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), 0) << screen;
  EXPECT_EQ(screen.find("ELF"), std::string::npos);
  EXPECT_EQ(count("User Dennis: hello there\n"), 1u) << log();
}

}  // namespace
