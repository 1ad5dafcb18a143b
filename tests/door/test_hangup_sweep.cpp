// The caller hangs up at each of many moments of one scripted chat: after every 7th byte the
// door sends, at every tick of the page and at every 5th tick after it, through paging, the
// opening reply, the caller typing, the bot typing and the closing screen. Every run ends with
// status 3 within a second of the drop (the fatal message's own pause for the sysop aside),
// with the line closed, the sysop told, and the log holding whole entries of the chat only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "tests/door/compile_script.h"
#include "tests/door/harness.h"
#include "tests/door/known_replies.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSecondUs = 1000000;
// fatalExit keeps its message on the sysop's screen this long before the door ends.
constexpr uint64_t kMessagePauseUs = 1500000;

const std::string kRule(78, '=');

// The log of the whole chat, entry by entry.
const std::vector<std::string> kEntries = {
    "\n" + kRule + "\nDennis Ruiz of Tidewater, Va entered zOLVARA\nMon Dec 21 12:00:00 2026\n" +
        kRule + "\n",
    "Co-SysOp zOLVARA: Hello Dennis, what brings you here?\r\n",
    "     User Dennis: hello\n\n",
    "Co-SysOp zOLVARA: Hi there.\r\n",
    "     User Dennis: How is the weather?\n\n",
    "Co-SysOp zOLVARA: Is it raining in Tidewater, Va?\r\n",
    "Co-SysOp zOLVARA: Goodbye Dennis.\r\n",
};

using filebytes::readFile;

struct Outcome {
  int status;
  uint64_t lostUs, noticedUs, endUs;
  size_t sent;
  bool lineOpen;
  std::string log, sysop;
};

class HangupSweep : public ::testing::Test {
 protected:
  static fs::path dir;

  static void SetUpTestSuite() {
    dir = freshTempDir("zolvara-sweep");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir / "DORINFO1.DEF", std::ios::binary)
        << "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM1\r\n9600 BAUD,N,8,1\r\n0\r\n"
        << "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n1\r\n50\r\n60\r\n";
    // A short page with the bell, typing that takes time, typing errors now and then.
    std::ofstream(dir / "zOLVARA.cfg", std::ios::binary)
        << "zOLVARAPageLength = 3\r\nzOLVARASaveLog = YES\r\nzOLVARASpeed = 20\r\n"
        << "zOLVARAError = 15\r\n";
    ASSERT_EQ(compileScriptIn(dir, kKnownRepliesScript), kCompileDone);
  }

  static void TearDownTestSuite() { fs::remove_all(dir); }

  // One chat; drop() arranges the hang-up before the door starts.
  static Outcome chat(const std::function<void()>& drop) {
    resetDoor();
    fs::remove(dir / "zOLVARA.LOG");
    testLineArrive("hello\r", 100);
    testLineArrive("How is the weather?\r", 200);
    testLineArrive("\x1b", 300);
    drop();
    std::string self = (dir / "zOLVARA").string();
    std::string drop_file = (dir / "DORINFO1.DEF").string();
    testSetProgramPath(self.c_str());
    char* argv[] = {self.data(), drop_file.data()};
    Outcome o{};
    try {
      o.status = doorMain(2, argv);
    } catch (const TestExit& e) {
      o.status = e.status;
    }
    o.lostUs = testCarrierLostMicros();
    o.noticedUs = testCarrierNoticedMicros();
    o.endUs = testMicros();
    o.sent = testLineSent().size();
    o.lineOpen = testLineIsOpen();
    o.log = readFile(dir / "zOLVARA.LOG");
    o.sysop = testStdout();
    return o;
  }

  // Where in the chat a byte of the whole chat's stream was sent.
  struct Phase {
    size_t from;
    const char* name;
  };
  static std::vector<Phase> phases(const std::string& sent) {
    size_t screen = sent.find("zOLVARA v1.04");
    size_t hello = sent.find("hello", screen);
    size_t weather = sent.find("How is the weather?", hello);
    size_t closing = sent.rfind("\x1b[2J", sent.find("Returning to", weather));
    return {{0, "paging"},
            {screen, "chat screen and opening reply"},
            {hello, "caller typing"},
            {hello + 5, "bot typing"},
            {weather, "caller typing"},
            {weather + 19, "bot typing"},
            {closing, "closing screen"}};
  }
  static const char* phaseOf(const std::vector<Phase>& list, size_t byte) {
    const char* name = list[0].name;
    for (const Phase& p : list)
      if (byte >= p.from) name = p.name;
    return name;
  }

  // Every way a run can fall short, in one line; empty when it ended as it should.
  static std::string faults(const Outcome& o) {
    std::string f;
    char text[160];
    if (o.status != 3) f += " status " + std::to_string(o.status) + ";";
    if (o.lostUs == UINT64_MAX) {
      f += " the carrier never went;";
    } else {
      const uint64_t heard = o.noticedUs == UINT64_MAX ? o.endUs : o.noticedUs;
      if (heard - o.lostUs >= kSecondUs || o.endUs - o.lostUs >= kSecondUs + kMessagePauseUs) {
        std::snprintf(text, sizeof text, " noticed after %.3f s, ended after %.3f s;",
                      (heard - o.lostUs) / 1e6, (o.endUs - o.lostUs) / 1e6);
        f += text;
      }
    }
    if (o.lineOpen) f += " line left open;";
    if (o.sysop.find("\nCarrier Lost! Line dropped!\a\n") == std::string::npos)
      f += " the sysop was not told;";
    std::string whole;
    bool found = o.log == whole;
    for (const std::string& e : kEntries) found = found || o.log == (whole += e);
    if (!found) f += " log not whole entries of the chat: \"" + o.log + "\";";
    return f;
  }
};

fs::path HangupSweep::dir;

TEST_F(HangupSweep, TheWholeChatWithoutAHangUp) {
  Outcome o = chat([] {});
  EXPECT_EQ(o.status, 0);
  std::string all;
  for (const std::string& e : kEntries) all += e;
  EXPECT_EQ(o.log, all);
  std::vector<Phase> p = phases(testLineSent());
  for (size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i].from, p[i - 1].from) << p[i].name;
}

TEST_F(HangupSweep, EndsAtOnceAfterEverySeventhByte) {
  Outcome whole = chat([] {});
  std::vector<Phase> p = phases(testLineSent());
  std::vector<std::string> bad;
  std::vector<size_t> positions;
  for (size_t n = 0; n < whole.sent; n += 7) positions.push_back(n);
  positions.push_back(whole.sent - 1);  // the closing screen's last byte fails
  positions.push_back(whole.sent);      // all sent: the closing screen's pause
  for (size_t n : positions) {
    Outcome o = chat([n] { testLineDropCarrierAfter(n); });
    std::string f = faults(o);
    if (!f.empty())
      bad.push_back("after byte " + std::to_string(n) + " (" + phaseOf(p, n) + "):" + f);
  }
  RecordProperty("positions", static_cast<int>(positions.size()));
  std::string report;
  for (const std::string& b : bad) report += b + "\n";
  EXPECT_TRUE(bad.empty()) << bad.size() << " of the drop positions fell short:\n" << report;
}

TEST_F(HangupSweep, EndsAtOnceAtEveryTickOfThePageAndEveryFifthAfter) {
  Outcome whole = chat([] {});
  std::vector<Phase> p = phases(testLineSent());
  const uint32_t lastTick = static_cast<uint32_t>(whole.endUs * 1193182 / 65536000000);
  std::vector<std::string> bad;
  int positions = 0;
  for (uint32_t tick = 0; tick <= lastTick; tick += tick < 70 ? 1 : 5, ++positions) {
    Outcome o = chat([tick] { testLineDropCarrierAt(tick); });
    std::string f = faults(o);
    if (!f.empty())
      bad.push_back("at tick " + std::to_string(tick) + " (" + phaseOf(p, o.sent) + "):" + f);
  }
  RecordProperty("positions", positions);
  std::string report;
  for (const std::string& b : bad) report += b + "\n";
  EXPECT_TRUE(bad.empty()) << bad.size() << " of the drop positions fell short:\n" << report;
}

}  // namespace
