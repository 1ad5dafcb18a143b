// The real door in local mode under tmux, with the sample screens and keyword script: a chat
// with the bot, ALT-C, a line of the sysop's and ESC, driven with send-keys. The pane must show
// the chat screen with both status lines, and the log the conversation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/posix/tmux_door.h"

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done, int seconds = 15) {
  return tmuxdoor::waitUntil(done, seconds);
}

using tmuxdoor::lines;

class TmuxChat : public tmuxdoor::TmuxDoor {
 protected:
  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_NO_FATAL_FAILURE(copyDoorDirectory("/tmp/zolvara-tmux-XXXXXX"));
    ASSERT_TRUE(fs::exists(dir / "zOLVARA"));
    ASSERT_TRUE(fs::exists(dir / "zOLVARA.KWD"));
    std::ofstream(dir / "zOLVARA.cfg")
        << "zOLVARAPageLength = 2\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n";
    std::ofstream(dir / "DORINFO1.DEF") << kLocalDropFile;
    useServer("zolvara-test");
  }

  std::string pane() { return TmuxDoor::pane("chat"); }
  void keys(const std::string& k) { TmuxDoor::keys("chat", k); }
};

TEST_F(TmuxChat, ChatWithTheBotThenTheSysop) {
  // The status line goes before the door starts, so that the pane has all 25 rows: the pane
  // waits until the server has taken the status line away.
  std::string start = tmux + " new-session -d -s chat -x 80 -y 25 \"tmux wait-for chat-go; cd " + dir.string() +
                      " && ./zOLVARA DORINFO1.DEF; echo DOOR-EXIT=\\$?; sleep 60\" \\; " +
                      "set-option -t chat status off \\; wait-for -S chat-go";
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
