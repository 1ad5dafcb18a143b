// A try-out without a BBS: the door waits with --line=listen:127.0.0.1:PORT, the real telnet
// client calls it, both under tmux. The caller's screen shows the page and then the chat, in
// character mode (what the caller types shows once, from the door's echo); the caller's line
// and the bot's answer reach the log, and nothing of the negotiation does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/posix/loopback.h"
#include "tests/posix/tmux_door.h"

namespace {

namespace fs = std::filesystem;

bool waitFor(const std::function<bool()>& done, int seconds = 20) {
  return tmuxdoor::waitUntil(done, seconds);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ListenTryOut : public tmuxdoor::TmuxDoor {
 protected:
  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v telnet > /dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet client";
    ASSERT_NO_FATAL_FAILURE(copyDoorDirectory("/tmp/zolvara-listen-XXXXXX"));
    ASSERT_TRUE(fs::exists(dir / "zOLVARA.KWD"));
    std::ofstream(dir / "zOLVARA.cfg")
        << "zOLVARAPageLength = 3\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n";
    std::ofstream(dir / "DORINFO1.DEF") << kLineDropFile;
    useServer("zolvara-listen");
  }
  void keys(const std::string& k) { TmuxDoor::keys("caller", k); }
};

TEST_F(ListenTryOut, ATelnetCallerChatsWithTheBot) {
  const int port = freePort();
  ASSERT_GT(port, 0);
  std::string door = tmux + " new-session -d -s door -x 80 -y 25 \"cd " + dir.string() +
                     " && ./zOLVARA --line=listen:127.0.0.1:" + std::to_string(port) +
                     " DORINFO1.DEF; echo DOOR-EXIT=\\$?; sleep 60\"";
  ASSERT_EQ(std::system(door.c_str()), 0);
  ASSERT_TRUE(waitFor([&] {
    return pane("door").find("waiting for a telnet caller on 127.0.0.1:" +
                             std::to_string(port)) != std::string::npos;
  })) << pane("door");
  std::string caller = tmux + " new-session -d -s caller -x 80 -y 25 \"telnet 127.0.0.1 " +
                       std::to_string(port) + "; echo TELNET-EXIT; sleep 60\"";
  ASSERT_EQ(std::system(caller.c_str()), 0);

  // The page, on the caller's screen as on the sysop's.
  ASSERT_TRUE(waitFor([&] { return pane("caller").find("Paging SysOp, wait") != std::string::npos; }))
      << pane("caller");
  ASSERT_TRUE(waitFor([&] { return log().find("Co-SysOp zOLVARA: ") != std::string::npos; }))
      << pane("caller") << log();
  ASSERT_TRUE(waitFor([&] { return pane("caller").find("[zOLVARA v1.04]") != std::string::npos; }))
      << pane("caller");

  keys("'how is the weather' Enter");
  ASSERT_TRUE(waitFor([&] {
    std::string l = log();
    size_t user = l.find("User Dennis: how is the weather\n\n");
    return user != std::string::npos && l.find("Co-SysOp zOLVARA: ", user) != std::string::npos;
  })) << log();
  // Character mode: the door's echo is the only one, so the line shows once on each screen.
  ASSERT_TRUE(waitFor([&] { return count(pane("caller"), "how is the weather") == 1; }))
      << pane("caller");
  EXPECT_EQ(count(pane("door"), "how is the weather"), 1u) << pane("door");

  // The bot's answer, as the log has it, reached the caller's screen too.
  std::string l = log();
  size_t user = l.find("User Dennis: how is the weather");
  size_t bot = l.find("Co-SysOp zOLVARA: ", user);
  ASSERT_NE(bot, std::string::npos);
  std::string answer = l.substr(bot + 18, 12);
  ASSERT_TRUE(waitFor([&] { return pane("caller").find(answer) != std::string::npos; }))
      << answer << "\n" << pane("caller");

  keys("Escape");
  ASSERT_TRUE(waitFor([&] { return pane("door").find("DOOR-EXIT=0") != std::string::npos; }))
      << pane("door");
  ASSERT_TRUE(waitFor([&] { return pane("caller").find("TELNET-EXIT") != std::string::npos; }))
      << pane("caller");
  // Nothing of IAC, its commands or options, nor a NUL after CR, is text in the log (a CR
  // is the row break of some sample replies).
  l = log();
  for (size_t i = 0; i < l.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(l[i]);
    EXPECT_TRUE(c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F))
        << "byte " << int(c) << " after \"" << l.substr(i > 30 ? i - 30 : 0, i > 30 ? 30 : i) << "\"";
  }
  EXPECT_EQ(count(l, "User Dennis: "), 1u) << l;
}

}  // namespace
