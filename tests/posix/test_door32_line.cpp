// The real door handed its caller the way DOOR32.SYS hosts do: an inherited socket whose
// descriptor stands in the file, telnet for comm type 2, a plain descriptor for comm type 1.
// The sysop's console is a pty. The caller's end must get the chat screen in the file's
// terminal type, telnet answers only on telnet, and ESC must end the chat normally.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/posix/door_pty.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

using filebytes::readFile;

// How the door takes a terminal for the sysop's screen.
constexpr char kSysopScreen[] = "\x1b[?1049h";

// screen holds what the sysop's console got.
class Door32Line : public doorpty::DoorOnPty {
 protected:
  int caller = -1;   // our end of the caller's socket
  std::string sent;  // what the caller got
  int status = -1;

  void SetUp() override {
    dir = freshTempDir("zolvara-door32");
    ASSERT_FALSE(dir.empty());
    fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / "zOLVARA", dir / "zOLVARA");
    for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"})
      fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / name, dir / name);
    std::ofstream(dir / "zOLVARA.cfg") << "zOLVARAPageLength = 1\nzOLVARASpeed = 0\n"
                                       << "zOLVARASaveLog = YES\nSysopName = \"Marta Kovacs\"\n";
  }

  void TearDown() override {
    DoorOnPty::TearDown();
    if (caller >= 0) close(caller);
  }

  // The door on a pty of its own, started in dir with args after the program's name;
  // inChild sets up the descriptors it inherits.
  void launch(std::vector<std::string> args, const std::function<void()>& inChild) {
    std::string program = (dir / "zOLVARA").string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    struct winsize size = {25, 80, 0, 0};
    status = -1;
    screen.clear();
    door = forkpty(&pty, nullptr, nullptr, &size);
    ASSERT_GE(door, 0);
    if (door == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      inChild();
      setenv("TERM", "xterm", 1);
      execv(program.c_str(), argv.data());
      _exit(121);
    }
  }

  // The door with the fixture as its door32.sys and the other end of a socket pair on the
  // descriptor the fixture names. line: the --line option, nullptr for none.
  void start(const char* fixture, int handle, const char* line = nullptr) {
    fs::copy_file(fs::path(ZOLVARA_TEST_DATA) / "door32" / fixture, dir / "door32.sys");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    caller = pair[0];
    std::vector<std::string> args = {"door32.sys"};
    if (line) args.insert(args.begin(), std::string("--line=") + line);
    launch(args, [&] {
      // Our end may sit on the very descriptor the file names: it goes first.
      if (pair[0] != handle) close(pair[0]);
      if (pair[1] != handle && (dup2(pair[1], handle) < 0 || close(pair[1]) != 0)) _exit(122);
    });
    close(pair[1]);
  }

  // Takes what the door writes on both sides, so that it never blocks; notes its exit.
  void pump(int ms) override {
    pollfd p[2] = {{pty, POLLIN, 0}, {caller, POLLIN, 0}};
    if (poll(p, 2, ms) > 0) {
      char buffer[4096];
      ssize_t n;
      if ((p[0].revents & (POLLIN | POLLHUP)) && (n = read(pty, buffer, sizeof buffer)) > 0)
        screen.append(buffer, static_cast<size_t>(n));
      if ((p[1].revents & (POLLIN | POLLHUP)) && (n = read(caller, buffer, sizeof buffer)) > 0)
        sent.append(buffer, static_cast<size_t>(n));
    }
    if (status < 0 && door > 0) {
      int s = 0;
      if (waitpid(door, &s, WNOHANG) == door) {
        door = -1;
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 1000 + WTERMSIG(s);
      }
    }
  }
};

struct HandOver {
  const char* fixture;
  int handle;
  const char* line;  // --line, nullptr for none
  bool telnet;
  const char* colour;  // how the caller's terminal type selects a colour
  const char* userLabel;
};

TEST_F(Door32Line, TheCallerOnTheHandleOfTheFile) {
  const HandOver cases[] = {
      {"telnet-socket-handle.sys", 7, nullptr, true, "\x1b[0;", "User: JaneD"},
      {"serial-avatar.sys", 4, nullptr, false, "\x16\x01", "User: Dennis"},
      {"lf-rip-node12.sys", 5, nullptr, true, "\x1b[0;", "User: Anna"},  // RIP as ANSI
      // Synchronet's Socket I/O: comm type 2 on a pass-through that has already decoded
      // telnet. The sysop names the raw line; the host's handle is taken.
      {"telnet-socket-handle.sys", 7, "fd", false, "\x1b[0;", "User: JaneD"},
      {"serial-avatar.sys", 4, "telnet", true, "\x16\x01", "User: Dennis"},
  };
  for (const HandOver& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " --line=" + (c.line ? c.line : "(none)"));
    TearDown();
    SetUp();
    screen.clear();
    sent.clear();
    status = -1;
    caller = pty = -1;
    start(c.fixture, c.handle, c.line);
    ASSERT_TRUE(waitFor([&] { return sent.find(c.userLabel) != std::string::npos || status >= 0; }))
        << sent;
    ASSERT_LT(status, 0) << "the door ended early";
    EXPECT_NE(sent.find(c.colour), std::string::npos);
    // An option nobody knows, then a line: telnet refuses the option (IAC WONT) and the line
    // is "x"; a plain descriptor takes the option's last byte as typing too.
    ASSERT_EQ(write(caller, "\xff\xfd" "cx\r", 5), 5);
    const std::string refusal = "\xff\xfc" "c";
    if (c.telnet) {
      EXPECT_TRUE(waitFor([&] { return sent.find(refusal) != std::string::npos; }));
    }
    ASSERT_EQ(write(caller, "\x1b", 1), 1);
    ASSERT_TRUE(waitFor([&] { return status >= 0; })) << "ESC ends the chat";
    EXPECT_EQ(status, 0);
    size_t closing = sent.rfind("Returning to ");
    EXPECT_NE(closing, std::string::npos);
    EXPECT_NE(sent.find("Harbor Light BBS", closing), std::string::npos);
    std::string log = readFile(dir / "zOLVARA.LOG");
    EXPECT_NE(log.find(std::string(c.userLabel + 6) + " of  entered zOLVARA"), std::string::npos) << log;
    const std::string callerLine = "User " + std::string(c.userLabel + 6) + ": ";
    EXPECT_NE(log.find(callerLine + (c.telnet ? "x\n" : "")), std::string::npos) << log;
    EXPECT_EQ(log.find("cx\n") != std::string::npos, !c.telnet) << log;
    EXPECT_EQ(sent.find(refusal) != std::string::npos, c.telnet);
  }
}

// Synchronet's Standard I/O and WWIV's DOOR32 chain write comm type 0 and handle -1 for a
// caller on standard input and output. With --line=stdio the pty is the caller's: it gets the
// page and chat screens but never the sysop's prompt, status lines or terminal screen, its C
// during the page is no sysop's answer, and the sysop's console is served on its socket.
TEST_F(Door32Line, CommTypeZeroWithStdioIsTheCallersLine) {
  fs::copy_file(fs::path(ZOLVARA_TEST_DATA) / "door32" / "stdio-comm0-synchronet.sys", dir / "DOOR32.SYS");
  std::ofstream(dir / "zOLVARA.cfg", std::ios::trunc)
      << "zOLVARAPageLength = 3\nzOLVARASpeed = 0\nzOLVARASaveLog = YES\n"
      << "ConsoleGroup = \"no-such-group-zolvara\"\n";  // a warning for the sysop alone
  launch({"--line=stdio", "DOOR32.SYS"}, [] {});
  ASSERT_TRUE(waitFor([&] { return screen.find("Paging SysOp") != std::string::npos || status >= 0; }))
      << screen;
  ASSERT_LT(status, 0) << screen;
  ASSERT_EQ(write(pty, "c", 1), 1);  // the sysop's key at the console: here only the caller's
  ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "nodes" / "node1.sock") || status >= 0; }));
  ASSERT_TRUE(waitFor([&] { return screen.find("Co-SysOp: ") != std::string::npos || status >= 0; }))
      << screen;
  ASSERT_EQ(write(pty, "hello there\r\x1b", 13), 13);
  ASSERT_TRUE(waitFor([&] { return status >= 0; })) << screen;
  EXPECT_EQ(status, 0);
  for (const char* console : {"Press C to chat", "Toggle SysOp", "Change Time Remaining", "[SysOp: ",
                              kSysopScreen, "is no group of this system"})
    EXPECT_EQ(screen.find(console), std::string::npos) << console << "\n" << screen;
  std::string log = readFile(dir / "zOLVARA.LOG");
  // The C is the caller's typing, taken into the first line or dropped with the page.
  EXPECT_NE(log.find("hello there\n", log.find("User Bob Caller: ")), std::string::npos) << log;
  EXPECT_EQ(log.find("\nSysOp "), std::string::npos) << log;
}

// A handle that names a regular file (a host's own file, comm type 1) is no caller's line: the
// door ends with status 1 and the file keeps its bytes.
TEST_F(Door32Line, AHandleOnARegularFileIsNoLine) {
  for (const char* line : {static_cast<const char*>(nullptr), "fd", "telnet"}) {
    SCOPED_TRACE(line ? line : "(none)");
    fs::remove(dir / "door32.sys");
    const std::string kept = "the host's own file\n";
    filebytes::writeFile(dir / "host.dat", kept);
    fs::copy_file(fs::path(ZOLVARA_TEST_DATA) / "door32" / "serial-avatar.sys", dir / "door32.sys");
    std::string file = (dir / "host.dat").string();
    launch({line ? std::string("--line=") + line : std::string("--node=4"), "door32.sys"}, [&] {
      int fd = open(file.c_str(), O_RDWR);
      if (fd < 0 || dup2(fd, 4) < 0) _exit(122);
    });
    ASSERT_TRUE(waitFor([&] { return status >= 0; })) << screen;
    EXPECT_EQ(status, 1) << screen;
    EXPECT_NE(screen.find("descriptor 4 is no socket, pipe, terminal or character device"), std::string::npos)
        << screen;
    EXPECT_EQ(readFile(dir / "host.dat"), kept);
    close(pty);
    pty = -1;
  }
}

}  // namespace
