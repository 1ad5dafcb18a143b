// The real door in local mode under tmux, with the sample screens and keyword script: a chat
// with the bot, ALT-C, a line of the sysop's and ESC, driven with send-keys. The pane must show
// the chat screen with both status lines, and the log the conversation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/posix/shell.h"
#include "tests/support/filebytes.h"

namespace {

namespace fs = std::filesystem;

using filebytes::readFile;

bool waitFor(const std::function<bool()>& done, int seconds = 15) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

class TmuxChat : public ::testing::Test {
 protected:
  fs::path dir;
  std::string tmux;  // the command with this test's own server

  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    char pattern[] = "/tmp/zolvara-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    for (const auto& entry : fs::directory_iterator(ZOLVARA_BIN_DIR))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
    ASSERT_TRUE(fs::exists(dir / "zOLVARA"));
    ASSERT_TRUE(fs::exists(dir / "zOLVARA.KWD"));
    std::ofstream(dir / "zOLVARA.cfg")
        << "zOLVARAPageLength = 2\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n";
    std::ofstream(dir / "DORINFO1.DEF")
        << "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n"
        << "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n1\r\n50\r\n60\r\n";
    tmux = "tmux -L zolvara-test-" + std::to_string(getpid()) + " -f /dev/null";
  }

  void TearDown() override {
    if (tmux.empty()) return;
    std::system((tmux + " kill-server > /dev/null 2>&1").c_str());
    fs::remove_all(dir);
  }

  std::string pane() { return commandOutput(tmux + " capture-pane -p -t chat"); }
  std::string log() { return readFile(dir / "zOLVARA.LOG"); }
  void keys(const std::string& k) {
    ASSERT_EQ(std::system((tmux + " send-keys -t chat " + k).c_str()), 0);
  }
};

TEST_F(TmuxChat, ChatWithTheBotThenTheSysop) {
  // The status line goes before the door starts, so that the pane has all 25 rows.
  std::string start = tmux + " new-session -d -s chat -x 80 -y 25 \"sleep 0.5; cd " + dir.string() +
                      " && ./zOLVARA DORINFO1.DEF; echo DOOR-EXIT=\\$?; sleep 60\" \\; " +
                      "set-option -t chat status off";
  ASSERT_EQ(std::system(start.c_str()), 0);

  ASSERT_TRUE(waitFor([&] { return pane().find("[Up/Down Arrows] Change Time Remaining") !=
                                   std::string::npos; }))
      << pane();
  ASSERT_TRUE(waitFor([&] { return log().find("Co-SysOp zOLVARA: ") != std::string::npos; }))
      << log();

  keys("'hello there' Enter");
  ASSERT_TRUE(waitFor([&] {
    std::string l = log();
    size_t user = l.find("User Dennis: hello there\n\n");
    return user != std::string::npos && l.find("Co-SysOp zOLVARA: ", user) != std::string::npos;
  })) << log();

  keys("M-c");
  ASSERT_TRUE(waitFor([&] { return log().find("SysOp Marta: * SysOp took control of chat *") !=
                                   std::string::npos; }))
      << log();
  keys("'this is the sysop' Enter");
  ASSERT_TRUE(waitFor([&] { return log().find("SysOp Marta: this is the sysop\n") !=
                                   std::string::npos; }))
      << log();
  ASSERT_TRUE(waitFor([&] { return pane().find("this is the sysop") != std::string::npos; }))
      << pane();

  std::vector<std::string> rows = lines(pane());
  ASSERT_GE(rows.size(), 25u) << pane();
  EXPECT_NE(rows[0].find("[zOLVARA v1.04]"), std::string::npos) << pane();
  EXPECT_NE(rows[2].find("[Co-SysOp: zOLVARA]"), std::string::npos) << pane();
  EXPECT_NE(rows[13].find("[User: Dennis Ruiz]"), std::string::npos) << pane();
  EXPECT_EQ(rows[23].rfind(" Dennis Ruiz", 0), 0u) << pane();
  EXPECT_NE(rows[23].find("Tidewater, Va"), std::string::npos) << pane();
  EXPECT_NE(rows[23].find("Security: 050"), std::string::npos) << pane();
  EXPECT_EQ(rows[24],
            " [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining");
  // Local keys are the caller's as well: the sysop's line shows in both windows.
  bool inBot = false, inUser = false;
  for (int r = 3; r <= 10; ++r) inBot |= rows[r].find("this is the sysop") != std::string::npos;
  for (int r = 14; r <= 21; ++r) inUser |= rows[r].find("this is the sysop") != std::string::npos;
  EXPECT_TRUE(inBot) << pane();
  EXPECT_TRUE(inUser) << pane();

  keys("Escape");
  ASSERT_TRUE(waitFor([&] { return pane().find("DOOR-EXIT=0") != std::string::npos; })) << pane();
  std::string l = log();
  EXPECT_EQ(l.rfind("\n" + std::string(78, '=') + "\nDennis Ruiz of Tidewater, Va entered zOLVARA\n", 0),
            0u)
      << l;
  size_t sysop = l.find("SysOp Marta: this is the sysop\n");
  ASSERT_NE(sysop, std::string::npos);
  // The goodbye comes last, in the bot's name.
  EXPECT_NE(l.find("Co-SysOp zOLVARA: ", sysop), std::string::npos) << l;
}

}  // namespace
