// Every kind of line the BBS can hand the door, through real descriptors: an inherited socket,
// standard input and output on pipes and on a pty, a serial device (a pty), and a TCP
// connection. Carrier loss in the middle of a text ends the run with status 3; a line that
// cannot be opened with status 1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "door/session/records.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/wait.h"
#include "tests/posix/ascii_line_door.h"
#include "tests/posix/loopback.h"
#include "tests/support/readsome.h"

// The fatal message's pause, short here: ten fatal ends would otherwise wait 15 s. The door
// itself keeps its pause of 1.5 s (door/terminal/fatalpause.cpp, which this program leaves out).
extern const int kFatalPauseMs = 10;

namespace {

std::string fdSpec(int fd) { return "fd:" + std::to_string(fd); }

// The carrier test costs no system call: a hang-up shows once the door has next looked at the
// line or waited, as every loop of the door does before it tests the carrier again.
void doorWaits() { waitForInput(biosTicks() + 18); }

void writeAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A byte that has arrived shows through peekByte once the kernel has it.
int peekSoon() {
  for (int i = 0; i < 200; ++i) {
    int b = peekByte();
    if (b != kNothingWaits) return b;
    usleep(5000);
  }
  return kNothingWaits;
}

// The contract every line kind keeps: a peek leaves the byte, a read removes it, FFFFh when
// nothing waits, the door's bytes arrive unchanged.
void exchange(int far) {
  EXPECT_EQ(peekByte(), kNothingWaits);
  writeAll(far, "ab\xff");
  EXPECT_EQ(peekSoon(), 'a');
  EXPECT_EQ(peekByte(), 'a');
  EXPECT_EQ(receiveByte(), 'a');
  EXPECT_EQ(receiveByte(), 'b');
  EXPECT_EQ(peekByte(), 0xFF);  // a byte of all ones is not "nothing"
  EXPECT_EQ(receiveByte(), 0xFF);
  EXPECT_EQ(peekByte(), kNothingWaits);
  sendText("Hi\r\n\x1b[1m\xc4");
  lineDeviceFlush();  // the door is about to wait: what it sent leaves now
  EXPECT_EQ(readSome(far, 9), "Hi\r\n\x1b[1m\xc4");
  EXPECT_TRUE(carrierPresent());
}

TEST(LineKinds, AnInheritedSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string spec = fdSpec(sv[0]);
  startAsciiLineDoor(spec.c_str());
  EXPECT_TRUE(line.opened);
  EXPECT_FALSE(line.localMode);
  EXPECT_EQ(line.port, 0);
  EXPECT_FALSE(lineDeviceUsesStdout());
  exchange(sv[1]);
  close(sv[1]);
  doorWaits();
  EXPECT_FALSE(carrierPresent());
  closeLine();
  EXPECT_NE(fcntl(sv[0], F_GETFD), -1);  // the BBS's descriptor is left open
  close(sv[0]);
}

// A BBS waiting for the door on a free loopback port; spec gets the door's --line value.
int listenOnLoopback(std::string& spec) {
  int port = -1;
  int listener = ::listenOnLoopback(port);
  if (listener >= 0) spec = "tcp:127.0.0.1:" + std::to_string(port);
  return listener;
}

TEST(LineKinds, ATcpConnectionToTheBbs) {
  std::string spec;
  int listener = listenOnLoopback(spec);
  ASSERT_GE(listener, 0);
  startAsciiLineDoor(spec.c_str());
  int bbs = accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  exchange(bbs);
  close(bbs);
  doorWaits();
  EXPECT_FALSE(carrierPresent());
  closeLine();
  close(listener);
}

// The child plays the door on standard input and output; the parent is the BBS.
template <typename Body>
pid_t forkDoor(int in, int out, Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in, 0);
    dup2(out, 1);
    _exit(body());
  }
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

int doorEcho() {
  startAsciiLineDoor("stdio");
  if (!lineDeviceUsesStdout()) return 10;
  sendText("ready");
  for (int i = 0; i < 3; ++i) {
    int b = peekSoon();
    if (b == kNothingWaits || receiveByte() != b) return 11;
    sendChar(static_cast<uint8_t>(b + 1));
  }
  sendText("a\nb");
  closeLine();
  return 0;
}

TEST(LineKinds, StandardInputAndOutputOnPipes) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  pid_t pid = forkDoor(toDoor[0], fromDoor[1], doorEcho);
  close(toDoor[0]);
  close(fromDoor[1]);
  EXPECT_EQ(readSome(fromDoor[0], 5), "ready");
  writeAll(toDoor[1], "ABC");
  EXPECT_EQ(readSome(fromDoor[0], 100), "BCDa\nb");
  EXPECT_EQ(exitStatus(pid), 0);
  close(toDoor[1]);
  close(fromDoor[0]);
}

// On a tty the door takes raw bytes both ways (no echo, no line editing, no CR added before
// LF) and gives the settings back at the end.
TEST(LineKinds, StandardInputAndOutputOnAPty) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  pid_t pid = forkDoor(slave, slave, doorEcho);
  EXPECT_EQ(readSome(master, 5), "ready");
  writeAll(master, "ABC");
  EXPECT_EQ(readSome(master, 100, 500), "BCDa\nb");
  EXPECT_EQ(exitStatus(pid), 0);
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  close(slave);
  close(master);
}

// A serial device by its path. A pty has no modem lines, so carrier stays until the far end
// hangs up.
TEST(LineKinds, ASerialDeviceWithoutModemLines) {
  int master, slave;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  startAsciiLineDoor(path);
  ASSERT_TRUE(line.opened);
  exchange(master);
  closeLine();
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // left as it was
  startAsciiLineDoor(path);
  close(slave);
  close(master);
  doorWaits();
  EXPECT_FALSE(carrierPresent());
  closeLine();
}

// A BBS that takes a few bytes and then hangs up.
pid_t hangUpAfter(int fd, size_t bytes) {
  pid_t pid = fork();
  if (pid == 0) {
    readSome(fd, bytes);
    _exit(0);
  }
  close(fd);
  return pid;
}

[[noreturn]] void talkForever() {
  std::string text(200, '=');
  for (;;) sendText("%s\r\n", text.c_str());
}

using LineKindsDeathTest = ::testing::Test;

TEST(LineKindsDeathTest, CarrierLostOnASocketEndsWithStatus3) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  pid_t bbs = hangUpAfter(sv[1], 1000);
  std::string spec = fdSpec(sv[0]);
  EXPECT_EXIT({ startAsciiLineDoor(spec.c_str()); talkForever(); }, ::testing::ExitedWithCode(3), "");
  exitStatus(bbs);
  close(sv[0]);
}

// A pipe whose reader has gone must not kill the door with SIGPIPE.
TEST(LineKindsDeathTest, CarrierLostOnAPipeEndsWithStatus3) {
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(pipe(toDoor), 0);
  ASSERT_EQ(pipe(fromDoor), 0);
  pid_t bbs = hangUpAfter(fromDoor[0], 1000);
  EXPECT_EXIT(
      {
        dup2(toDoor[0], 0);
        dup2(fromDoor[1], 1);
        close(fromDoor[1]);
        startAsciiLineDoor("stdio");
        talkForever();
      },
      ::testing::ExitedWithCode(3), "Carrier Lost! Line dropped!");
  exitStatus(bbs);
  close(toDoor[0]);
  close(toDoor[1]);
  close(fromDoor[1]);
}

// The BBS's pty as the door's controlling terminal: closing it sends SIGHUP, which must not
// kill the door before the carrier test ends it with status 3.
TEST(LineKindsDeathTest, HangUpOfTheControllingPtyEndsWithStatus3) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t bbs = hangUpAfter(master, 1000);
  EXPECT_EXIT(
      {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        startAsciiLineDoor("stdio");
        talkForever();
      },
      ::testing::ExitedWithCode(3), "Carrier Lost! Line dropped!");
  exitStatus(bbs);
  close(slave);
}

TEST(LineKindsDeathTest, CarrierLostOnTcpEndsWithStatus3) {
  std::string spec;
  int listener = listenOnLoopback(spec);
  ASSERT_GE(listener, 0);
  pid_t bbs = fork();
  if (bbs == 0) {
    int fd = accept(listener, nullptr, nullptr);
    readSome(fd, 1000);
    _exit(0);
  }
  close(listener);
  EXPECT_EXIT({ startAsciiLineDoor(spec.c_str()); talkForever(); }, ::testing::ExitedWithCode(3), "");
  exitStatus(bbs);
}

// Drop-file ports that name a line the door cannot use: "No Fossil driver present!".
TEST(LineKindsDeathTest, ALineThatCannotBeOpenedEndsWithStatus1) {
  int unused = open("/dev/null", O_RDONLY);
  close(unused);  // a descriptor number known to be free
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::string refused = "tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int unconnected = socket(AF_UNIX, SOCK_STREAM, 0);

  const std::string specs[] = {
      fdSpec(unused),      // not open
      fdSpec(pipeEnds[0]), // one-way
      fdSpec(unconnected), // no peer
      "fd:12x",
      refused,             // bound but not listening
      "tcp:127.0.0.1",     "tcp:127.0.0.1:0",
      "/dev/no-such-serial-port", "/dev/null",  // missing, not a terminal
      "bogus",
  };
  for (const std::string& spec : specs) {
    SCOPED_TRACE(spec);
    EXPECT_EXIT(startAsciiLineDoor(spec.c_str()), ::testing::ExitedWithCode(1), "");
  }
  close(listener);
  close(unconnected);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

// A caller said to be on standard input and output never gets the door's own message, even
// when that line cannot be used: it goes to standard error.
TEST(LineKindsDeathTest, AnUnusableStdioLineReportsOnStandardError) {
  EXPECT_EXIT(
      {
        int out[2];
        if (pipe(out) != 0) _exit(99);
        dup2(out[1], 1);  // what the caller would read
        close(0);         // no input side: the line cannot be used
        startAsciiLineDoor("stdio");
      },
      ::testing::ExitedWithCode(1), "No Fossil driver present!");
}

// COM0: local mode, and no line is ever opened, whatever --line names.
TEST(LineKinds, Com0NeverOpensALine) {
  resetRecords();
  line.name = "fd:987";
  EXPECT_EQ(openLine(), 0);
  EXPECT_TRUE(line.localMode);
  EXPECT_FALSE(line.opened);
  EXPECT_TRUE(carrierPresent());
  EXPECT_EQ(lineDeviceFd(), -1);
  closeLine();
}

}  // namespace
