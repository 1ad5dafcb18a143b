// Output in bursts and a cheap carrier test, on real sockets: what the door sends collects and
// leaves in one write when the door waits, so that a typed reply, a long text or an echoed key
// costs a few system calls; the carrier test costs none; a peer gone or a hang-up still ends
// the line at the next flush. Sockets get TCP_NODELAY; the listening line offers character
// mode to its one caller and gives up the wait on a hang-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/posix/line/posixline.h"
#include "platform/signals.h"
#include "platform/wait.h"
#include "tests/posix/loopback.h"
#include "tests/support/readsome.h"

namespace {

using std::string;

void startDoor(const string& spec) {
  resetRecords();
  session.termMode = TerminalType::kAnsi;  // ANSI
  line.port = 1;
  line.name = spec.c_str();
  openLine();
}

uint32_t writes() { return lineDeviceCounts().writes; }
uint32_t calls() {
  LineCounts c = lineDeviceCounts();
  return c.reads + c.writes + c.polls + c.others;
}

string drain(int fd) { return readSome(fd, 1 << 20, 0); }

class Bursts : public ::testing::Test {
 protected:
  int sv[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    startDoor("fd:" + std::to_string(sv[0]));
    ASSERT_TRUE(line.opened);
  }
  void TearDown() override {
    closeLine();
    for (int fd : sv)
      if (fd >= 0) close(fd);
  }
};

// A reply typed at zOLVARASpeed = 0 (no pause after a character) leaves in one write at the
// door's next wait, its text whole.
TEST_F(Bursts, AReplyTypedAtSpeedZeroLeavesInOneWrite) {
  settings.typingDelay = 0;
  settings.errorLevel = 0;  // no typing errors: the text arrives as it stands
  const char reply[] = "Hello Dennis, the sysop is away; I am the Co-SysOp. What is up?";
  uint32_t before = writes();
  typeReply(reply);
  EXPECT_EQ(writes(), before) << "nothing leaves before the door waits";
  waitForInput(biosTicks());
  EXPECT_EQ(writes(), before + 1);
  string got = drain(sv[1]);
  EXPECT_NE(got.find(reply), string::npos) << got;
}

// A text longer than the collection leaves in as many writes as it fills it, byte for byte.
TEST_F(Bursts, ALongTextLeavesInAFewWritesByteForByte) {
  string expected;
  uint32_t before = writes();
  for (int i = 0; i < 100; ++i) {
    char text[256];
    std::snprintf(text, sizeof text, "%03d %s\r\n", i, string(195, 'a' + i % 26).c_str());
    sendText("%s", text);
    expected += text;
  }
  ASSERT_EQ(expected.size(), 20100u);
  delayMs(1);  // a pause: what is left goes out first
  EXPECT_LE(writes() - before, 3u);  // 8192 + 8192 + the rest
  EXPECT_EQ(readSome(sv[1], expected.size()), expected);
}

// A caller's side that takes nothing: the line says so instead of waiting (the write that
// finds the collection full is refused, the flush leaves bytes behind), and once the caller
// reads again the door's drain delivers every byte once, in order.
TEST_F(Bursts, AFullSideIsReportedAndNothingIsLost) {
  string expected;
  bool refused = false;
  for (int i = 0; expected.size() < (16u << 20) && !refused; ++i) {
    const char b = static_cast<char>('a' + i % 26 + (i / 26 % 2) * ('A' - 'a'));
    refused = !lineDeviceWrite(static_cast<uint8_t>(b));
    if (!refused) expected.push_back(b);
  }
  ASSERT_TRUE(refused) << "the collection fills once the socket is full";
  EXPECT_FALSE(lineDeviceFlush()) << "bytes are left for the full side";
  EXPECT_TRUE(carrierPresent());
  string got;
  std::thread caller([&] { got = readSome(sv[1], expected.size()); });
  drainLine();
  caller.join();
  EXPECT_TRUE(carrierPresent());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the bytes came in another order";
}

// The carrier test after every byte sent costs no system call.
TEST_F(Bursts, TheCarrierTestMakesNoSystemCall) {
  uint32_t before = calls();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(carrierPresent());
  EXPECT_EQ(calls(), before);
}

// A peer that has gone shows at the flush: the carrier is lost there, and the door ends with
// status 3 at its next carrier test.
TEST_F(Bursts, APeerGoneIsNoticedAtTheFlush) {
  close(sv[1]);
  sv[1] = -1;
  sendText("still talking");
  EXPECT_TRUE(carrierPresent());  // collected, not yet tried
  lineDeviceFlush();
  EXPECT_FALSE(carrierPresent());
}

using BurstsDeathTest = Bursts;

TEST_F(BurstsDeathTest, AWriteThatCannotGoOutEndsWithStatus3AtTheNextTest) {
  close(sv[1]);
  sv[1] = -1;
  EXPECT_EXIT(
      {
        sendText("bye");
        delayMs(1);
        sendChar('!');  // the carrier test after it ends the door
        _exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

// Marked from a signal handler: the carrier is gone at once, and nothing collected goes out.
void onSignal(int) { lineDeviceHangUp(); }

TEST_F(Bursts, AHangUpFromASignalHandlerDropsTheLine) {
  struct sigaction action = {}, before = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &before), 0);
  sendText("never seen");
  raise(SIGUSR2);
  sigaction(SIGUSR2, &before, nullptr);
  EXPECT_FALSE(carrierPresent());
  lineDeviceFlush();
  EXPECT_EQ(drain(sv[1]), "");
}

// The door's own input loop echoing what the caller types, the caller on the other side of a
// socket, one key at a time: waitKey blocks in the wait's poll(), then each key costs the line
// a read and one write: the read came back short, so the echo leaves without a look that would
// only find nothing. With the wait's poll, three system calls a key.
TEST_F(Bursts, AnEchoedKeyCostsThreeSystemCalls) {
  constexpr int kKeys = 200;
  std::thread caller([fd = sv[1]] {
    for (int i = 0; i < kKeys; ++i) {
      char key = static_cast<char>('a' + i % 26);
      if (write(fd, &key, 1) != 1) return;
      if (readSome(fd, 1) != string(1, key)) return;
    }
  });
  uint32_t before = calls();
  uint32_t writesBefore = writes();
  int echoed = 0;
  for (; echoed < kKeys; ++echoed) {
    int key = waitKey();
    if (key != 'a' + echoed % 26) break;
    sendChar(static_cast<uint8_t>(key));
  }
  waitForInput(biosTicks());  // the last echo leaves
  caller.join();
  ASSERT_EQ(echoed, kKeys);
  EXPECT_EQ(writes() - writesBefore, static_cast<uint32_t>(kKeys));
  // The line's own calls, and the first look before the first key came; the wait's poll()
  // is the third.
  EXPECT_LE(calls() - before, 2u * kKeys + 1);
}

// Only a terminal of the line's own needs its DCD asked for: a serial device, a tty handed
// over; never a socket.
TEST(LineKinds, WhichLinesAreTerminalsOfTheirOwn) {
  int master, slave;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const struct {
    string spec;
    bool terminal;
  } cases[] = {
      {path, true},
      {"fd:" + std::to_string(slave), true},
      {"fd:" + std::to_string(sv[0]), false},
      {"telnet:" + std::to_string(sv[0]), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    startDoor(c.spec);
    ASSERT_TRUE(line.opened);
    EXPECT_EQ(lineDeviceIsTerminal(), c.terminal);
    closeLine();
  }
  EXPECT_FALSE(lineDeviceIsTerminal());  // closed
  for (int fd : {master, slave, sv[0], sv[1]}) close(fd);
}

int connectTo(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  for (int tries = 0; tries < 200; ++tries) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// True once a socket listens on the loopback port, as the kernel's table of TCP sockets shows.
bool listeningOn(int port) {
  char entry[40];
  std::snprintf(entry, sizeof entry, "0100007F:%04X 00000000:0000 0A", port);
  std::ifstream table("/proc/net/tcp");
  for (std::string row; std::getline(table, row);)
    if (row.find(entry) != std::string::npos) return true;
  return false;
}

bool noDelayOn(int fd) {
  int on = 0;
  socklen_t size = sizeof on;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
}

// Every TCP line leaves small writes at once: the door's own connection, a socket the BBS
// hands over raw or as telnet, and a caller taken on the listening line. The option is set
// once the first bytes have gone (the first segment of a connection is never held back), so
// that it is on for every write after them.
TEST(LineTcp, EveryTcpLineHasNoDelay) {
  const char* kinds[] = {"tcp:", "fd:", "telnet:", "listen:"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    int port = -1;
    int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);
    int far = -1;
    int handed = -1;
    string spec = kind;
    std::thread peer;
    if (spec == "tcp:") {
      spec += "127.0.0.1:" + std::to_string(port);
      peer = std::thread([&] { far = accept(listener, nullptr, nullptr); });
    } else if (spec == "listen:") {
      close(listener);
      listener = -1;
      spec += "127.0.0.1:" + std::to_string(port);
      peer = std::thread([&] { far = connectTo(port); });
    } else {
      far = connectTo(port);
      handed = accept(listener, nullptr, nullptr);
      ASSERT_FALSE(noDelayOn(handed));
      spec += std::to_string(handed);
    }
    startDoor(spec);
    if (peer.joinable()) peer.join();
    ASSERT_TRUE(line.opened);
    sendText("first");
    lineDeviceFlush();
    const string offer = spec.compare(0, 7, "listen:") == 0 ? "\xff\xfb\x01\xff\xfb\x03" : "";
    EXPECT_EQ(readSome(far, offer.size() + 5), offer + "first");
    EXPECT_TRUE(noDelayOn(lineDeviceFd()));
    closeLine();
    for (int fd : {far, handed, listener})
      if (fd >= 0) close(fd);
  }
}

// The listening line: the caller's client gets the offer of character mode first, its answers
// and its CR NUL are taken as telnet, and FFh to it is doubled.
TEST(LineTcp, TheListeningLineSpeaksTelnetToItsCaller) {
  int port = freePort();
  ASSERT_GT(port, 0);
  int far = -1;
  std::thread peer([&] { far = connectTo(port); });
  startDoor("listen:127.0.0.1:" + std::to_string(port));
  peer.join();
  ASSERT_TRUE(line.opened);
  ASSERT_GE(far, 0);
  EXPECT_EQ(readSome(far, 6), "\xff\xfb\x01\xff\xfb\x03");
  const string answer = "\xff\xfd\x01\xff\xfd\x03\xff\xfb\x03hi\r" + string(1, '\0');
  ASSERT_EQ(write(far, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
  string typed;
  for (int i = 0; i < 200 && typed.size() < 3; ++i) {
    waitForInput(biosTicks() + 2);
    for (int b; (b = receiveByte()) != kNothingWaits;) typed.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(typed, "hi\r");
  sendText("\xff!");
  lineDeviceFlush();
  EXPECT_EQ(readSome(far, 6), "\xff\xfd\x03\xff\xff!");  // agrees to its WILL SGA, then the text
  closeLine();
  close(far);
}

TEST(LineTcp, ListeningSpecsThatCannotWork) {
  int port = -1;
  int busy = listenOnLoopback(port);  // a port taken already
  ASSERT_GE(busy, 0);
  const string specs[] = {"listen:", "listen:127.0.0.1", "listen:127.0.0.1:0",
                          "listen:127.0.0.1:65536", "listen::23", "listen:no-such-host.invalid:23",
                          "listen:127.0.0.1:" + std::to_string(port)};
  for (const string& spec : specs) {
    SCOPED_TRACE(spec);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lineDeviceOpen(spec.c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  close(busy);
}

// Nobody calls: a hang-up marked by the door's handler, or a signal with or without the door's
// handlers, still ends the wait for a caller (generous bound: well within five seconds).
TEST(LineTcp, AHangUpEndsTheWaitForACaller) {
  int port = freePort();
  // Marked once the door listens: opening the line clears an earlier mark.
  std::thread hangUp([port] {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!listeningOn(port) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    lineDeviceHangUp();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lineDeviceOpen(("listen:127.0.0.1:" + std::to_string(port)).c_str()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  hangUp.join();

  const struct {
    int signal;
    bool doorHandlers;
  } cases[] = {{SIGHUP, false}, {SIGTERM, false}, {SIGHUP, true}, {SIGTERM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.doorHandlers ? " with the door's handlers" : ""));
    port = freePort();
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    pid_t child = fork();
    if (child == 0) {
      dup2(said[1], 2);
      if (c.doorHandlers) signalsInstall();
      bool opened = lineDeviceOpen(("listen:127.0.0.1:" + std::to_string(port)).c_str());
      _exit(opened ? 0 : 7);
    }
    ASSERT_GT(child, 0);
    close(said[1]);
    // Signalled once it says it waits, so that the signal cannot come before the wait.
    string told;
    while (told.find("caller") == string::npos) {
      string more = readSome(said[0], 1);
      if (more.empty()) break;
      told += more;
    }
    EXPECT_NE(told.find("waiting for a telnet caller"), string::npos) << told;
    close(said[0]);
    int status = 0;
    pid_t done = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    kill(child, c.signal);
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "still waiting for a caller";
    }
  }
}

}  // namespace
