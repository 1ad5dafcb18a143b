// A caller who hangs up frees the node at once: the real door, its caller on a pty (the door's
// controlling terminal, as a BBS runs it) or on a socket, hung up by SIGHUP alone (the host
// keeps the pty or socket open) or by closing the far end, while it pages (also with a key of
// the caller's left waiting, which the page does not read), while the bot types,
// while the chat sits idle and during the closing screen's pause. Every time the door ends with
// status 3 within a second.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>

#include <string>

#include "tests/posix/realdoor.h"

namespace {

using namespace realdoor;

enum class LineKind { kPty, kSocket };
enum class HangUp { kSighup, kFarEndCloses };
enum class Phase { kPaging, kPagingWithAByteWaiting, kTyping, kIdle, kClosing };

struct Case {
  LineKind line;
  HangUp hangUp;
  Phase phase;
};

// Paging for a minute; the greeting typed slowly (about 20 s); or typed at once and then idle.
const char* settingsFor(Phase phase) {
  switch (phase) {
    case Phase::kPaging:
    case Phase::kPagingWithAByteWaiting: return "zOLVARAPageLength = 60\r\nzOLVARASpeed = 0\r\n";
    case Phase::kTyping: return "zOLVARAPageLength = 1\r\nzOLVARASpeed = 200\r\n";
    case Phase::kIdle:
    case Phase::kClosing: return "zOLVARAPageLength = 1\r\nzOLVARASpeed = 0\r\n";
  }
  return "";
}

constexpr char kPaging[] = "Paging SysOp, wait";
constexpr char kChatScreen[] = "Exit CHAT mode";
constexpr char kClosingScreen[] = "Returning to Lantern Cove BBS";

// Waits on the caller's side until the door is in the phase.
::testing::AssertionResult reach(Phase phase, Output& caller) {
  if (phase == Phase::kPaging || phase == Phase::kPagingWithAByteWaiting) {
    if (!caller.until(kPaging, 10)) return ::testing::AssertionFailure() << "no page: " << caller.text;
    if (phase == Phase::kPagingWithAByteWaiting && write(caller.fd(), "x", 1) != 1)
      return ::testing::AssertionFailure() << "no key";
    caller.untilQuiet(0.3, 0.5);
    return ::testing::AssertionSuccess();
  }
  if (!caller.until(kChatScreen, 10)) return ::testing::AssertionFailure() << "no chat: " << caller.text;
  size_t screenEnd = caller.text.find(kChatScreen) + sizeof kChatScreen;
  if (phase == Phase::kTyping) {
    // Some letters of the greeting have come, one by one: the bot is typing.
    double end = secondsNow() + 10;
    while (caller.text.size() < screenEnd + 40 && secondsNow() < end) caller.take(20);
    if (caller.text.size() < screenEnd + 40) return ::testing::AssertionFailure() << "no typing";
    return ::testing::AssertionSuccess();
  }
  caller.untilQuiet(0.8, 10);
  if (phase == Phase::kClosing) {
    // The caller ends the chat; the door says goodbye and pauses on the closing screen.
    if (write(caller.fd(), "\x1b", 1) != 1) return ::testing::AssertionFailure() << "no ESC";
    if (!caller.until(kClosingScreen, 5)) return ::testing::AssertionFailure() << "no closing screen";
  }
  return ::testing::AssertionSuccess();
}

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  std::string name = c.line == LineKind::kPty ? "Pty" : "Socket";
  name += c.hangUp == HangUp::kSighup ? "Sighup" : "FarEndCloses";
  const char* phases[] = {"WhilePaging", "WhilePagingWithAKeyWaiting", "WhileTyping", "WhileIdle",
                          "OnTheClosingScreen"};
  name += phases[static_cast<int>(c.phase)];
  return name;
}

class HangUpAtOnce : public ::testing::TestWithParam<Case> {};

TEST_P(HangUpAtOnce, EndsWithStatus3WithinASecond) {
  const Case c = GetParam();
  DoorDir dir(settingsFor(c.phase), "COM1");
  ASSERT_TRUE(dir.ready());
  std::string errors = (dir.path / "errors").string();

  int near = -1, far = -1;  // the door's end and the BBS's end of the caller's line
  pid_t pid;
  if (c.line == LineKind::kPty) {
    ASSERT_EQ(openpty(&far, &near, nullptr, nullptr, nullptr), 0);
    pid = start(dir, {"DORINFO1.DEF"}, [&] {
      setsid();
      ioctl(near, TIOCSCTTY, 0);
      dup2(near, 0);
      dup2(near, 1);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      close(far);
    });
  } else {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    near = sv[0];
    far = sv[1];
    pid = start(dir, {"--line=fd:3", "DORINFO1.DEF"}, [&] {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 1);
      dup2(err, 2);
      dup2(near, 3);
      close(far);
    });
  }
  close(near);
  ASSERT_GT(pid, 0);
  Output caller(far);
  ASSERT_TRUE(reach(c.phase, caller));

  double hungUp = secondsNow();
  if (c.hangUp == HangUp::kSighup) {
    kill(pid, SIGHUP);
  } else {
    caller.stopReading();
    close(far);
    far = -1;
  }
  int status = waitEnd(pid, 5, {&caller});
  double took = secondsNow() - hungUp;
  EXPECT_EQ(status, 3) << readFile(errors);
  // Measured from the hang-up to the door's exit. The door itself takes milliseconds; the rest
  // of the second is for a loaded machine.
  EXPECT_LT(took, 1.0);
  EXPECT_NE(readFile(errors).find("Carrier Lost! Line dropped!"), std::string::npos) << readFile(errors);
  if (far >= 0) close(far);
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (LineKind line : {LineKind::kPty, LineKind::kSocket})
    for (HangUp hangUp : {HangUp::kSighup, HangUp::kFarEndCloses})
      for (Phase phase : {Phase::kPaging, Phase::kPagingWithAByteWaiting, Phase::kTyping, Phase::kIdle,
                          Phase::kClosing})
        cases.push_back({line, hangUp, phase});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryLineAndPhase, HangUpAtOnce, ::testing::ValuesIn(allCases()), nameOf);

}  // namespace
