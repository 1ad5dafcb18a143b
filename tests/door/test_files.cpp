// The file layer under every file of the door's: what it opens (regular files only, never
// blocking), names found in any letter case, reads bounded by the file, appends whole or not
// at all at a real file size limit, DOS text lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/filebytes.h"
#include "tests/support/inchild.h"
#include "tests/support/second_user.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

using filebytes::readFile;
using filebytes::writeFile;

class Files : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = freshTempDir("zolvara-files");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Files, OnlyRegularFilesOpenAndNothingBlocks) {
  writeFile(dir / "plain", "x");
  fs::create_symlink(dir / "plain", dir / "link");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "directory");
  struct Case {
    const char* name;
    int flags;
    bool opens;
    int error;
  };
  const int append = O_WRONLY | O_APPEND | O_CREAT;
  const Case cases[] = {
      {"plain", O_RDONLY, true, 0},
      {"link", O_RDONLY, true, 0},
      {"fifo", O_RDONLY, false, ENXIO},  // a FIFO with no writer would block a plain open
      {"fifo", append, false, ENXIO},
      {"zero", O_RDONLY, false, ENXIO},  // would read for ever
      {"directory", O_RDONLY, false, EISDIR},
      {"directory", append, false, EISDIR},
      {"missing", O_RDONLY, false, ENOENT},
      {"created", append, true, 0},
  };
  for (const Case& c : cases) {
    errno = 0;
    int fd = openRegularFile((dir / c.name).c_str(), c.flags);
    EXPECT_EQ(fd >= 0, c.opens) << c.name;
    if (fd >= 0) {
      int flags = fcntl(fd, F_GETFD);
      EXPECT_TRUE(flags & FD_CLOEXEC) << c.name;
      close(fd);
    } else {
      EXPECT_EQ(errno, c.error) << c.name;
    }
  }
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_regular_file(dir / "created"));
  EXPECT_EQ(openRegularFile("", O_RDONLY), -1);
}

TEST_F(Files, NamesInAnyLetterCase) {
  // Enough names that the directory takes several reads of its entries.
  for (int i = 0; i < 400; ++i) writeFile(dir / ("filler-with-a-long-name-" + std::to_string(i)), "");
  writeFile(dir / "zolvara.log", "lower");
  char found[512];
  struct Case {
    std::string asked;
    bool exists;
    std::string name;
  };
  const Case cases[] = {
      {(dir / "zOLVARA.LOG").string(), true, (dir / "zolvara.log").string()},
      {(dir / "zolvara.log").string(), true, (dir / "zolvara.log").string()},
      {(dir / "ZOLVARA.LOG").string(), true, (dir / "zolvara.log").string()},
      {(dir / "zOLVARA.LOGX").string(), false, ""},
      {(dir / "nodir" / "zOLVARA.LOG").string(), false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveCaseless(c.asked.c_str(), found, sizeof found), c.exists) << c.asked;
    if (c.exists) {
      EXPECT_EQ(found, c.name);
    }
  }
  // A name that does not fit the output is not found rather than cut.
  EXPECT_FALSE(resolveCaseless((dir / "ZOLVARA.LOG").c_str(), found, 10));
  int fd = openCaselessFile((dir / "ZOLVARA.log").c_str());
  ASSERT_GE(fd, 0);
  char text[8] = {};
  EXPECT_EQ(readFileAt(fd, text, sizeof text, 0), 5u);
  EXPECT_STREQ(text, "lower");
  close(fd);
}

TEST_F(Files, ReadsStopAtTheEndOfTheFile) {
  writeFile(dir / "data", "0123456789");
  int fd = openRegularFile((dir / "data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[32];
  struct Case {
    size_t size;
    uint64_t offset;
    std::string expected;
  };
  const Case cases[] = {{4, 0, "0123"}, {32, 6, "6789"}, {32, 10, ""}, {32, 0xFFFFFFFFull, ""}};
  for (const Case& c : cases) {
    size_t n = readFileAt(fd, buffer, c.size, c.offset);
    EXPECT_EQ(std::string(buffer, n), c.expected) << c.offset;
  }
  close(fd);
}

// A reader takes the file as long as it was when reading started: a file that keeps growing
// cannot keep it going.
TEST_F(Files, ByteReaderEndsAtTheLengthItStartedWith) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i % 251);
  writeFile(dir / "screen", bytes);
  struct stat opened;
  int fd = openRegularFile((dir / "screen").c_str(), O_RDONLY, 0, &opened);
  ASSERT_GE(fd, 0);
  ByteReader reader;
  startReader(reader, fd, opened);
  { std::ofstream(dir / "screen", std::ios::binary | std::ios::app) << "grown"; }
  std::string got;
  for (int c = readByte(reader); c >= 0; c = readByte(reader)) got += static_cast<char>(c);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(readByte(reader), -1);
  close(fd);
}

// The look that found a file regular is the opened file's own, also through a link, and it
// tells the running program's file from a copy of it and from a screen.
TEST_F(Files, TheOpenersLookTellsTheProgramFromOtherFiles) {
  writeFile(dir / "screen", "text");
  fs::create_symlink(dir / "screen", dir / "link");
  fs::copy_file("/proc/self/exe", dir / "copy");
  fs::permissions(dir / "copy", fs::perms::owner_all);
  struct Case {
    const char* path;
    bool program;
  };
  const std::string screen = (dir / "screen").string(), link = (dir / "link").string(),
                    copy = (dir / "copy").string();
  const Case cases[] = {{"/proc/self/exe", true}, {screen.c_str(), false}, {link.c_str(), false},
                        {copy.c_str(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat opened {}, looked {};
    int fd = openRegularFile(c.path, O_RDONLY, 0, &opened);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &looked), 0);
    EXPECT_EQ(opened.st_ino, looked.st_ino);
    EXPECT_EQ(opened.st_size, looked.st_size);
    EXPECT_EQ(isProgramFile(opened), c.program);
    close(fd);
  }
}

// A file read during a chat's start-up stays open until the caller's first screen has gone,
// a few at most; outside start-up it is closed at once.
TEST_F(Files, FilesReadAtStartUpAreClosedAfterTheFirstScreen) {
  writeFile(dir / "file", "x");
  auto open = [&] { return openRegularFile((dir / "file").c_str(), O_RDONLY); };
  auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
  int now = open();
  ASSERT_GE(now, 0);
  closeReadFile(now);
  EXPECT_FALSE(isOpen(now)) << "not held outside start-up";

  holdReadFiles();
  std::vector<int> fds;
  for (int i = 0; i < 9; ++i) fds.push_back(open());
  for (int fd : fds) closeReadFile(fd);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(isOpen(fds[i])) << i;
  EXPECT_FALSE(isOpen(fds[8])) << "more than a few are closed at once";
  releaseReadFiles();
  for (int fd : fds) EXPECT_FALSE(isOpen(fd));

  int after = open();
  closeReadFile(after);
  EXPECT_FALSE(isOpen(after)) << "not held once released";
}

// The truncate-back at a real limit: a write cut short at RLIMIT_FSIZE leaves nothing of the
// data, a write that fits goes in whole, and at the limit every write fails (EFBIG).
TEST_F(Files, AppendIsWholeOrNothingAtTheFileSizeLimit) {
  fs::path log = dir / "log";
  writeFile(log, std::string(100, 'o'));
  std::string result = inChild([&] {
    ignoreFileSizeSignal();
    struct rlimit limit = {120, 120};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    int fd = openRegularFile(log.c_str(), O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return std::string("no log");
    std::string r;
    r += appendWhole(fd, std::string(50, 'a').data(), 50) ? "1" : "0";  // 30 would fit
    r += appendWhole(fd, std::string(20, 'b').data(), 20) ? "1" : "0";
    r += appendWhole(fd, "c", 1) ? "1" : "0";
    close(fd);
    return r;
  });
  EXPECT_EQ(result, "010");
  EXPECT_EQ(readFile(log), std::string(100, 'o') + std::string(20, 'b'));
}

TEST(TextLines, DosLinesFromMemory) {
  struct Case {
    std::string text;
    int size;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\n", 80, {"a\n", "b\n"}},
      {"a\rb\r", 80, {"a\rb\r"}},          // a CR without LF is an ordinary byte
      {"abcdef\n", 4, {"abc", "def", "\n"}},  // split at size - 1, the rest a line of its own
      {"ab\r\n", 4, {"ab\n"}},             // CR LF counts as one character
      {"", 80, {}},
      {"last", 80, {"last"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    char line[128];
    size_t at = 0;
    while (readTextLine(line, c.size, c.text.data(), c.text.size(), at)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// Links in a directory another user may write: only those of the running user or of root are
// followed, each hop of a chain checked; another user's counts as missing, also when found in
// another letter case, creates nothing and is named on stderr.
TEST_F(Files, LinksOfAnotherUserAreNotFollowed) {
  seconduser::User peer = seconduser::get();
  if (!peer.available) GTEST_SKIP() << peer.why;
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  writeFile(dir / "secret", "root's own\n");
  ASSERT_EQ(chmod((dir / "secret").c_str(), 0600), 0);
  auto plant = [&](const char* target, const char* name) {
    std::string to = (dir / target).string(), at = (dir / name).string();
    return seconduser::runAs(peer, [&] { return symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1; });
  };
  ASSERT_EQ(plant("secret", "ZOLVARA.NDX"), 0);
  ASSERT_EQ(plant("created-by-peer-link", "peer.log"), 0);
  ASSERT_EQ(plant("secret", "peer-hop"), 0);
  fs::create_symlink(dir / "secret", dir / "own");
  fs::create_symlink("created-by-own-link", dir / "own.log");  // relative, and dangling
  fs::create_symlink("peer-hop", dir / "own-to-peer");

  const int append = O_WRONLY | O_APPEND | O_CREAT;
  struct Case {
    const char* name;
    int flags;
    bool opens;
  };
  const Case cases[] = {
      {"ZOLVARA.NDX", O_RDONLY, false},
      {"peer.log", append, false},
      {"own", O_RDONLY, true},
      {"own.log", append, true},
      {"own-to-peer", O_RDONLY, false},  // the second hop is the other user's
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    errno = 0;
    int fd = openRegularFile((dir / c.name).c_str(), c.flags);
    EXPECT_EQ(fd >= 0, c.opens) << c.name;
    if (fd >= 0) close(fd);
    else EXPECT_EQ(errno, EACCES) << c.name;
  }
  EXPECT_LT(openCaselessFile((dir / "zolvara.ndx").c_str()), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(dir / "created-by-peer-link"));
  EXPECT_TRUE(fs::is_regular_file(dir / "created-by-own-link"));
  for (const char* name : {"ZOLVARA.NDX", "peer.log", "peer-hop"})
    EXPECT_NE(said.find((dir / name).string() + " is a symbolic link of user " +
                        std::to_string(peer.uid) + "'s, not followed"),
              std::string::npos)
        << said;
  char found[1024];
  ASSERT_TRUE(resolveCaseless((dir / "zolvara.ndx").c_str(), found, sizeof found));
  EXPECT_EQ(std::string(found), (dir / "ZOLVARA.NDX").string());

  // The other user's own links and root's are theirs to follow.
  std::string peerOwn = (dir / "peer.log").string(), rootOwn = (dir / "own.log").string();
  EXPECT_EQ(seconduser::runAs(peer, [&] {
              bool mine = openRegularFile(peerOwn.c_str(), append) >= 0;
              bool roots = openRegularFile(rootOwn.c_str(), O_RDONLY) >= 0;
              return (mine ? 0 : 1) + (roots ? 0 : 2);
            }),
            0);
  EXPECT_TRUE(fs::is_regular_file(dir / "created-by-peer-link"));
}

}  // namespace
