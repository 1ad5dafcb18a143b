// The real door with the sysop's terminal on a pty, and every signal from outside: SIGTERM ends
// it cleanly with status 143; every other signal that ends a program gives the terminal back
// first; a stop gives it back for the time of the stop and the continue takes it again, also
// when the sysop resized meanwhile or the continue came while the door was still giving the
// terminal back. And the terminal itself: put back into canonical mode by another program while
// the door pages, shared by two doors of which one ends first, and kept drawn while a caller
// floods the line.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/posix/realdoor.h"

namespace {

using namespace realdoor;

constexpr char kPageHint[] = "Press C to chat with user";
constexpr char kChatScreen[] = "Exit CHAT mode";
constexpr char kLocalPaging[] = "zOLVARAPageLength = 60\r\nzOLVARASpeed = 0\r\nzOLVARASaveLog = YES\r\n";

// The door in local mode (or with a caller on fd 3) and the sysop's terminal on a pty.
class SysopTerminal : public ::testing::Test {
 protected:
  void startDoor(const std::string& settings, const char* com = "COM0", int lineFd = -1) {
    dir = std::make_unique<DoorDir>(settings, com);
    ASSERT_TRUE(dir->ready());
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    std::string errors = (dir->path / "errors").string();
    std::vector<std::string> args = {"DORINFO1.DEF"};
    if (lineFd >= 0) args.insert(args.begin(), "--line=fd:3");
    pid = start(*dir, args, [&] {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      if (lineFd >= 0) dup2(lineFd, 3);
      close(master);
    });
    ASSERT_GT(pid, 0);
    screen = std::make_unique<Output>(master);
  }
  void TearDown() override {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void type(const char* keys) {
    ASSERT_EQ(write(master, keys, std::strlen(keys)), static_cast<ssize_t>(std::strlen(keys)));
  }
  // Everything the door wrote to its terminal has come, once it has ended or stopped: a mark
  // written from the terminal's side goes behind the door's last byte, and arrives after it.
  void takeAllWritten() {
    constexpr char kMark[] = "[all taken]";
    const size_t at = screen->text.size();
    ASSERT_EQ(write(slave, kMark, sizeof kMark - 1), static_cast<ssize_t>(sizeof kMark - 1));
    ASSERT_TRUE(screen->until(kMark, 5, at));
    screen->text.erase(screen->text.find(kMark, at), sizeof kMark - 1);
  }
  // The terminal as it was before the door (which has ended or stopped): modes, and the normal
  // screen after the door's own.
  void expectGivenBack(const termios& modes) {
    takeAllWritten();
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(sameModes(after, modes)) << std::hex << after.c_lflag << " " << modes.c_lflag;
    size_t left = screen->text.rfind(kLeaveScreen);
    ASSERT_NE(left, std::string::npos);
    EXPECT_EQ(screen->text.find(kEnterScreen, left), std::string::npos);
  }
  // Chats as the sysop, then ends with ESC: the door still takes keys and ends normally.
  void chatAndEnd() {
    type("C");
    ASSERT_TRUE(screen->until(kChatScreen, 5)) << screen->text.size();
    type("\x1b");
    EXPECT_EQ(waitEnd(pid, 10, {screen.get()}), 0);
  }

  std::unique_ptr<DoorDir> dir;
  int master = -1, slave = -1;
  pid_t pid = -1;
  termios before{};
  std::unique_ptr<Output> screen;
};

// A request to end and the status it ends with.
struct EndRequest {
  int sig;
  int status;
};

std::string endRequestName(const ::testing::TestParamInfo<EndRequest>& info) {
  return std::string("SIG") + sigabbrev_np(info.param.sig);
}

class RequestToEnd : public SysopTerminal, public ::testing::WithParamInterface<EndRequest> {};

TEST_P(RequestToEnd, WhilePagingEndsAtOnceAndGivesTheTerminalBack) {
  const EndRequest r = GetParam();
  startDoor(kLocalPaging);
  ASSERT_TRUE(screen->until(kPageHint, 10));
  double sent = secondsNow();
  kill(pid, r.sig);
  EXPECT_EQ(waitEnd(pid, 5, {screen.get()}), r.status);
  EXPECT_LT(secondsNow() - sent, 1.0);
  expectGivenBack(before);
}

// The caller sends and never reads: the door's echo fills the line until its write waits for
// room that never comes. The request still ends the door within the second.
TEST_P(RequestToEnd, EndsADoorStuckOnACallerWhoTakesNothing) {
  const EndRequest r = GetParam();
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  startDoor("zOLVARAPageLength = 1\r\nzOLVARASpeed = 0\r\n", "COM1", sv[0]);
  close(sv[0]);
  Output caller(sv[1]);
  ASSERT_TRUE(caller.until(kChatScreen, 10));
  caller.untilQuiet(0.5, 10);
  caller.stopReading();
  fcntl(sv[1], F_SETFL, fcntl(sv[1], F_GETFL) | O_NONBLOCK);
  std::string letters(4096, 'a');
  double lastAccepted = secondsNow();
  while (secondsNow() - lastAccepted < 0.3) {
    if (send(sv[1], letters.data(), letters.size(), MSG_NOSIGNAL) > 0) lastAccepted = secondsNow();
    else screen->take(10);
  }
  double sent = secondsNow();
  kill(pid, r.sig);
  EXPECT_EQ(waitEnd(pid, 5, {screen.get()}), r.status);
  EXPECT_LT(secondsNow() - sent, 1.0);
  expectGivenBack(before);
  close(sv[1]);
}

INSTANTIATE_TEST_SUITE_P(Signals, RequestToEnd,
                         ::testing::Values(EndRequest{SIGTERM, 143}, EndRequest{SIGINT, 130},
                                           EndRequest{SIGHUP, 3}),
                         endRequestName);

// With a caller on a socket and the chat under way: the log holds whole entries only.
TEST_F(SysopTerminal, SigtermDuringAChatLeavesTheLogWhole) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  startDoor("zOLVARAPageLength = 1\r\nzOLVARASpeed = 30\r\nzOLVARASaveLog = YES\r\n", "COM1", sv[0]);
  close(sv[0]);
  Output caller(sv[1]);
  ASSERT_TRUE(caller.until(kChatScreen, 10));
  caller.untilQuiet(0.5, 15);  // the greeting is typed and logged
  ASSERT_EQ(write(sv[1], "how are you\r", 12), 12);
  // The line's echo, then the first letters of the reply: the bot is typing.
  size_t asked = caller.text.size();
  double end = secondsNow() + 5;
  while (caller.text.size() < asked + 30 && secondsNow() < end) caller.take(20);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitEnd(pid, 5, {screen.get(), &caller}), 143);
  std::string log = readFile(dir->path / "zOLVARA.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n') << log;
  EXPECT_NE(log.find("User Dennis: how are you\n"), std::string::npos) << log;
  expectGivenBack(before);
  close(sv[1]);
}

// Every signal whose default action ends a program, sent while the door pages.
struct EndingSignal {
  int sig;
  bool fault;  // a sanitizer may take these over and end the door its own way
};

class EveryEndingSignal : public SysopTerminal, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(EveryEndingSignal, GivesTheTerminalBackFirst) {
  const EndingSignal s = GetParam();
  startDoor(kLocalPaging);
  ASSERT_TRUE(screen->until(kPageHint, 10));
  kill(pid, s.sig);
  int status = waitEnd(pid, 5, {screen.get()});
  if (s.fault) {
    EXPECT_NE(status, 0);
    EXPECT_NE(status, kStillRunning);
  } else {
    EXPECT_EQ(status, 1000 + s.sig);  // ended by the signal itself, as without the door's handler
  }
  expectGivenBack(before);
}

std::vector<EndingSignal> endingSignals() {
  std::vector<EndingSignal> all = {
      {SIGQUIT, false}, {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGVTALRM, false},
      {SIGPROF, false}, {SIGXCPU, false}, {SIGPWR, false},  {SIGSTKFLT, false}, {SIGIO, false},
      {SIGRTMIN, false}, {SIGRTMAX, false}, {SIGSEGV, true}, {SIGBUS, true},    {SIGFPE, true},
      {SIGILL, true},   {SIGTRAP, true},  {SIGSYS, true},   {SIGABRT, true},
  };
  return all;
}

std::string signalName(const ::testing::TestParamInfo<EndingSignal>& info) {
  int sig = info.param.sig;
  if (sig == SIGRTMIN) return "SIGRTMIN";
  if (sig == SIGRTMAX) return "SIGRTMAX";
  const char* abbrev = sigabbrev_np(sig);
  return std::string("SIG") + (abbrev ? abbrev : std::to_string(sig).c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, EveryEndingSignal, ::testing::ValuesIn(endingSignals()), signalName);

// True when a signal mask of the door's /proc status ("SigBlk:" held back, "ShdPnd:" sent and
// waiting) holds the signal.
bool statusHas(pid_t pid, const char* field, int sig) {
  std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(field);
  return at != std::string::npos &&
         (std::stoull(status.substr(at + std::strlen(field)), nullptr, 16) >> (sig - 1)) & 1;
}

// Waits up to seconds for the condition to hold, looking every 2 ms.
bool soon(const std::function<bool()>& condition, double seconds) {
  double end = secondsNow() + seconds;
  while (!condition()) {
    if (secondsNow() > end) return false;
    usleep(2000);
  }
  return true;
}

// Stopped, resized while stopped, continued: the terminal is the door's again, keys and all.
TEST_F(SysopTerminal, StopResizeContinueTakesTheTerminalAgain) {
  startDoor(kLocalPaging);
  ASSERT_TRUE(screen->until(kPageHint, 10));
  kill(pid, SIGTSTP);
  ASSERT_TRUE(soon([&] { return processState(pid) == 'T'; }, 2));
  expectGivenBack(before);  // the sysop's shell has its terminal during the stop
  winsize size{30, 100, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);
  kill(pid, SIGWINCH);
  size_t stoppedAt = screen->text.size();
  kill(pid, SIGCONT);
  ASSERT_TRUE(screen->until(kEnterScreen, 2, stoppedAt));
  ASSERT_TRUE(screen->until(kPageHint, 2, stoppedAt));  // drawn again whole
  termios now;
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_FALSE(now.c_lflag & (ICANON | ECHO));
  chatAndEnd();
  expectGivenBack(before);
}

// The continue comes while the stop handler still gives the terminal back (its output held up
// by flow control): the continue came last, so the door must run on.
TEST_F(SysopTerminal, AContinueDuringTheGiveBackIsNotLost) {
  startDoor(kLocalPaging);
  ASSERT_TRUE(screen->until(kPageHint, 10));
  ASSERT_EQ(tcflow(slave, TCOOFF), 0);
  kill(pid, SIGTSTP);
  // The stop handler runs (its own signal is held) and sleeps in its write.
  ASSERT_TRUE(soon([&] { return statusHas(pid, "SigBlk:", SIGTSTP) && processState(pid) == 'S'; }, 5));
  kill(pid, SIGCONT);
  // The continue waits until the stop handler has decided.
  ASSERT_TRUE(soon([&] { return statusHas(pid, "ShdPnd:", SIGCONT); }, 2));
  size_t heldAt = screen->text.size();
  ASSERT_EQ(tcflow(slave, TCOON), 0);
  ASSERT_TRUE(screen->until(kEnterScreen, 2, heldAt)) << "the terminal was not taken again";
  EXPECT_NE(processState(pid), 'T');
  chatAndEnd();  // and it serves the sysop's keys
}

// Another program (a second door that ended first) puts the terminal back into canonical mode
// while this door pages: its reads must not wait for a line, and it must go on serving.
TEST_F(SysopTerminal, ACanonicalTerminalWhileThePageRuns) {
  startDoor(kLocalPaging);
  ASSERT_TRUE(screen->until(kPageHint, 10));
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
  type("C");
  ASSERT_TRUE(screen->until(kChatScreen, 5)) << "the door stopped serving";
  type("\x1b");
  EXPECT_EQ(waitEnd(pid, 10, {screen.get()}), 0);
  // Given back as the other program left it.
  expectGivenBack(before);
}

// Two doors on one sysop terminal. The first ends and gives the terminal back as it found it;
// the second goes on serving (raw mode and its screen again) and at its own end leaves the
// terminal as the first left it, not raw.
TEST_F(SysopTerminal, TwoDoorsOnOneTerminal) {
  startDoor(kLocalPaging);
  ASSERT_TRUE(screen->until(kPageHint, 10));
  size_t firstDrawn = screen->text.size();
  DoorDir secondDir(kLocalPaging, "COM0");
  ASSERT_TRUE(secondDir.ready());
  pid_t second = start(secondDir, {"DORINFO1.DEF"}, [&] {
    setsid();  // a session of its own; the terminal stays the first door's controlling one
    dup2(slave, 0);
    dup2(slave, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(master);
  });
  ASSERT_GT(second, 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } reap{second};
  // The second door has taken the terminal (and learnt its modes from the first) and pages.
  ASSERT_TRUE(screen->until(kEnterScreen, 10, firstDrawn));
  ASSERT_TRUE(screen->until(kPageHint, 10, screen->text.find(kEnterScreen, firstDrawn)));

  kill(pid, SIGTERM);
  EXPECT_EQ(waitEnd(pid, 5, {screen.get()}), 143);
  // The first door's last bytes may still be on their way through the pty when it is reaped.
  ASSERT_TRUE(screen->until(kLeaveScreen, 3, firstDrawn));
  size_t firstGone = screen->text.rfind(kLeaveScreen);
  ASSERT_TRUE(screen->until(kEnterScreen, 3, firstGone)) << "the second door did not take the terminal again";
  type("C");
  ASSERT_TRUE(screen->until(kChatScreen, 5, firstGone)) << "the second door stopped serving";
  type("\x1b");
  EXPECT_EQ(waitEnd(second, 10, {screen.get()}), 0);
  expectGivenBack(before);
}

// A caller floods the line with no pauses for the bot to type: the sysop's screen still follows,
// several times a second.
TEST_F(SysopTerminal, AFloodingCallerNeverFreezesTheScreen) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  startDoor("zOLVARAPageLength = 1\r\nzOLVARASpeed = 0\r\n", "COM1", sv[0]);
  close(sv[0]);
  Output caller(sv[1]);
  ASSERT_TRUE(caller.until(kChatScreen, 10));
  caller.untilQuiet(0.5, 10);
  screen->untilQuiet(0.3, 5);

  std::atomic<bool> stop{false};
  std::atomic<size_t> echoed{0};
  std::thread flood([&] {
    std::string letters(4096, 'a');
    while (!stop) {
      if (send(sv[1], letters.data(), letters.size(), MSG_NOSIGNAL) < 0) break;
    }
  });
  std::thread echo([&] {
    char sink[8192];
    while (!stop) {
      pollfd p{sv[1], POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = recv(sv[1], sink, sizeof sink, 0);
      if (n <= 0) break;
      echoed += static_cast<size_t>(n);
    }
  });
  // The flood is on: the door echoes it.
  EXPECT_TRUE(soon([&] { return echoed >= 4096; }, 5)) << echoed;  // no ASSERT: the threads must end
  constexpr int kWindows = 6;
  int drawn = 0;
  for (int w = 0; w < kWindows; ++w) {
    size_t at = screen->text.size();
    double end = secondsNow() + 0.5;
    while (secondsNow() < end) screen->take(10);
    if (screen->text.size() > at) ++drawn;
  }
  stop = true;
  shutdown(sv[1], SHUT_RDWR);
  flood.join();
  echo.join();
  // A drawing in most half seconds (a frozen screen has none); two spare for a loaded machine.
  EXPECT_GE(drawn, kWindows - 2);
  EXPECT_EQ(waitEnd(pid, 5, {screen.get()}), 3);
  close(sv[1]);
}

}  // namespace
