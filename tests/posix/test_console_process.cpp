// The process side of the real console: standard output that never reaches a terminal raw,
// the keyboard as the door reads it on a pseudo-terminal, and the program's own path.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "tests/posix/shell.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/posix/process/selfpath.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace {

constexpr char kPrintPathFlag[] = "--print-program-path";

// Before main: started by a test to say where it thinks it lives.
struct PrintPathStart {
  PrintPathStart() {
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return;
    char all[4096];
    size_t n = std::fread(all, 1, sizeof all - 1, f);
    std::fclose(f);
    all[n] = 0;
    size_t first = std::strlen(all);
    if (first + 1 < n && std::strcmp(all + first + 1, kPrintPathFlag) == 0) {
      char path[PATH_MAX];
      programPath(all, path, sizeof path);
      std::printf("%s\n", path);
      std::exit(0);
    }
  }
} printPathStart;

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Runs body in a child process (so that descriptors and the terminal are its own) and
// returns its exit status.
int inChild(const std::function<void()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(StdoutWrite, PipeGetsTheBytesAsTheyAre) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  int status = inChild([&] {
    dup2(p[1], 1);
    stdoutWrite("\x1b" "ab\n", 4);
  });
  close(p[1]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drain(p[0]), "\x1b" "ab\n");
  close(p[0]);
}

// A terminal that is not taken (standard input is no tty) still never gets a raw control byte.
TEST(StdoutWrite, TerminalGetsGlyphsForControlBytes) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  int status = inChild([&] {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(slave, 1);
    consoleAttachTerminal();  // refused: standard input is not a terminal
    stdoutWrite("\x1b[2J\x01\xb3\a\r\n", 9);
  });
  close(slave);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drain(master), "←[2J☺│\a\r\n");
  close(master);
}

// The caller on standard output: the sysop's messages go to standard error instead.
TEST(StdoutWrite, LineOnStdoutUsesStandardError) {
  int in[2], out[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  int status = inChild([&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!lineDeviceOpen("stdio")) _exit(2);
    if (!lineDeviceUsesStdout()) _exit(3);
    stdoutWrite("\nDORINFO1.DEF not found\a\n", 25);
  });
  close(in[1]);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drain(err[0]), "\nDORINFO1.DEF not found\a\n");
  EXPECT_EQ(drain(out[0]), "");
  for (int fd : {in[0], out[0], err[0]}) close(fd);
}

// Error output on the caller's connection as well: the sysop's message is dropped, never sent.
TEST(StdoutWrite, NeverToTheCallersConnection) {
  int s[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
  int status = inChild([&] {
    for (int fd : {0, 1, 2}) dup2(s[0], fd);
    if (!lineDeviceOpen("stdio")) _exit(2);
    stdoutWrite("\nCarrier Lost! Line dropped!\a\n", 30);
  });
  close(s[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(drain(s[1]), "");
  close(s[1]);
}

TEST(NoTerminal, NoKeyEverWaits) {
  int status = inChild([] {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    consoleAttachTerminal();
    if (consoleInputFd() != -1) _exit(2);
    if (consoleKeyWaiting()) _exit(3);
    if (consolePeekKey() != 0 || consoleReadKey() != 0) _exit(4);
    consoleRefresh();  // nothing to draw on
    consoleDetachTerminal();
  });
  EXPECT_EQ(status, 0);
}

// The keyboard on a pseudo-terminal: key words, the two-part read of an extended key (still
// waiting between its halves, as DOS reports it), and the pause that makes ESC a key.
TEST(Keyboard, ReadsKeysTheWayTheDoorDoes) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    consoleAttachTerminal();
    FILE* r = fdopen(report[1], "w");
    std::fprintf(r, "fd %d\n", consoleInputFd());
    std::fflush(r);
    uint32_t end = biosTicks() + 18 * 20;
    int got = 0;
    while (got < 5 && static_cast<int32_t>(biosTicks() - end) < 0) {
      if (!consoleKeyWaiting()) {
        waitForInput(biosTicks() + 18);
        continue;
      }
      uint16_t peek = consolePeekKey();
      uint16_t first = consoleReadKey();
      bool between = consoleKeyWaiting();
      uint16_t second = first == 0 ? consoleReadKey() : 0;
      std::fprintf(r, "%04X %04X %d %04X %d\n", peek, first, between, second, consoleKeyWaiting());
      std::fflush(r);
      ++got;
    }
    platformExit(0);
  }
  close(report[1]);
  FILE* r = fdopen(report[0], "r");
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, r), nullptr);
  EXPECT_STREQ(line, "fd 0\n");
  auto send = [&](const char* bytes) {
    ASSERT_EQ(write(master, bytes, std::strlen(bytes)), static_cast<ssize_t>(std::strlen(bytes)));
  };
  // The door's screen goes to the master side; keep it drained so the child never blocks.
  auto next = [&] {
    for (;;) {
      pollfd p[2] = {{master, POLLIN, 0}, {report[0], POLLIN, 0}};
      if (poll(p, 2, 5000) <= 0) return std::string("timeout");
      if (p[0].revents & POLLIN) {
        char sink[4096];
        if (read(master, sink, sizeof sink) <= 0) return std::string("eof");
      }
      if (p[1].revents & (POLLIN | POLLHUP)) {
        if (!std::fgets(line, sizeof line, r)) return std::string("eof");
        return std::string(line);
      }
    }
  };
  send("\x1b[A");
  EXPECT_EQ(next(), "4800 0000 1 0048 0\n");
  send("a");
  EXPECT_EQ(next(), "0061 0061 0 0000 0\n");
  send("\x1b");  // alone: a key once the pause has passed
  EXPECT_EQ(next(), "001B 001B 0 0000 0\n");
  send("\x1b" "c");  // in one write: ALT-C
  EXPECT_EQ(next(), "2E00 0000 1 002E 0\n");
  send("\xc3\xa9");
  EXPECT_EQ(next(), "0082 0082 0 0000 0\n");
  std::fclose(r);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(master);
}

// Another program leaves the sysop's terminal in a mode where a plain read waits: canonical
// (for a whole line) or raw with a minimum count. Two keys typed: asking for a key must not
// wait, and the next refresh takes raw mode again, so that the keys come.
TEST(Keyboard, AModeLeftByAnotherProgramNeverBlocksAndIsTakenBack) {
  struct Mode {
    const char* name;
    bool canonical;
    cc_t minimum;
  };
  const Mode modes[] = {{"canonical", true, 1}, {"raw, five at least", false, 5}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.name);
    int report[2], go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(10);  // a read that blocks ends the child: the test sees the signal
      termios other;
      tcgetattr(0, &other);
      if (!m.canonical) cfmakeraw(&other);
      other.c_lflag |= ECHO;  // the terminal's echo tells the test that the keys are in
      other.c_cc[VMIN] = m.minimum;
      other.c_cc[VTIME] = 0;
      consoleAttachTerminal();
      tcsetattr(0, TCSANOW, &other);  // the other program
      FILE* r = fdopen(report[1], "w");
      std::fprintf(r, "ready\n");
      std::fflush(r);
      char typed;
      if (read(go[0], &typed, 1) != 1) _exit(20);  // the keys are on their way
      bool before = consoleKeyWaiting();
      consoleRefresh();
      uint32_t end = biosTicks() + 18 * 3;
      while (!consoleKeyWaiting() && static_cast<int32_t>(biosTicks() - end) < 0) waitForInput(biosTicks() + 2);
      uint16_t first = consoleReadKey();
      uint16_t second = consoleReadKey();
      std::fprintf(r, "%d %04X %04X\n", before, first, second);
      std::fflush(r);
      platformExit(0);
    }
    FILE* r = fdopen(report[0], "r");
    char line[64] = {};
    std::string shown;  // what the terminal showed
    // The child's next report, or "shown" once the terminal has shown the keys typed.
    auto next = [&] {
      for (;;) {
        if (shown.find("ab") != std::string::npos) return std::string("shown");
        pollfd p[2] = {{master, POLLIN, 0}, {report[0], POLLIN, 0}};
        if (poll(p, 2, 15000) <= 0) return std::string("timeout");
        if (p[0].revents & POLLIN) {
          char sink[4096];
          ssize_t n = read(master, sink, sizeof sink);
          if (n <= 0) return std::string("eof");
          shown.append(sink, static_cast<size_t>(n));
        }
        if (p[1].revents & (POLLIN | POLLHUP)) return std::string(std::fgets(line, sizeof line, r) ? line : "eof");
      }
    };
    ASSERT_EQ(next(), "ready\n");
    shown.clear();
    ASSERT_EQ(write(master, "ab", 2), 2);
    ASSERT_EQ(next(), "shown");  // echoed: the keys wait in the terminal
    shown.clear();
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_EQ(next(), "0 0061 0062\n");
    std::fclose(r);
    close(report[1]);
    close(go[0]);
    close(go[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    close(master);
  }
}

std::string selfPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  path[n > 0 ? n : 0] = 0;
  return path;
}

class ProgramPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zolvara-path-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override { commandOutput("rm -rf '" + dir + "'"); }
  std::string dir;
};

TEST_F(ProgramPath, FoundThroughSymlinkAndPath) {
  std::string link = dir + "/door";
  ASSERT_EQ(symlink(selfPath().c_str(), link.c_str()), 0);
  EXPECT_EQ(commandOutput("'" + link + "' " + kPrintPathFlag), selfPath() + "\n");
  EXPECT_EQ(commandOutput("cd / && PATH='" + dir + "':/usr/bin:/bin door " + kPrintPathFlag), selfPath() + "\n");
}

TEST_F(ProgramPath, FallbackSearchesThePathList) {
  std::string plain = dir + "/plain";
  std::string bin = dir + "/bin";
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // Same name, not executable, earlier in the list: skipped.
  FILE* f = std::fopen((plain + "/zdoor").c_str(), "w");
  std::fclose(f);
  f = std::fopen((bin + "/zdoor").c_str(), "w");
  std::fclose(f);
  chmod((bin + "/zdoor").c_str(), 0755);

  char out[PATH_MAX];
  std::string list = "/nonexistent:" + plain + ":" + bin;
  ASSERT_TRUE(findProgramFile("zdoor", list.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out), bin + "/zdoor");
  // A path with '/' is taken as given, made canonical.
  std::string dotted = bin + "/../bin/zdoor";
  ASSERT_TRUE(findProgramFile(dotted.c_str(), "", out, sizeof out));
  EXPECT_EQ(std::string(out), bin + "/zdoor");
  EXPECT_FALSE(findProgramFile("nosuchdoor", list.c_str(), out, sizeof out));
  EXPECT_FALSE(findProgramFile("", list.c_str(), out, sizeof out));
  // A result that does not fit is refused, never cut.
  EXPECT_FALSE(findProgramFile("zdoor", list.c_str(), out, 8));
}

TEST(ProgramPathOut, TooSmallBufferStaysTerminated) {
  char out[4] = {'x', 'x', 'x', 'x'};
  programPath("/some/long/argv0", out, sizeof out);
  EXPECT_EQ(out[0], 0);
  programPath(nullptr, out, 0);  // nothing written, nothing read
}

}  // namespace
