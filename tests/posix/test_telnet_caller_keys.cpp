// A caller on the real telnet client, the door listening for it, both under tmux: the cursor,
// function and editing keys of the caller's terminal leave no trace in the chat, Backspace
// (DEL from telnet) rubs out, the sysop's Backspace too, and ESC alone ends the chat.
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

class TelnetCaller : public tmuxdoor::TmuxDoor {
 protected:
  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v telnet > /dev/null 2>&1") != 0) GTEST_SKIP() << "no telnet client";
    ASSERT_NO_FATAL_FAILURE(copyDoorDirectory("/tmp/zolvara-telnet-XXXXXX"));
    ASSERT_TRUE(fs::exists(dir / "zOLVARA.KWD"));
    std::ofstream(dir / "zOLVARA.cfg")
        << "zOLVARAPageLength = 2\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\nzOLVARAError = 0\n";
    std::ofstream(dir / "DORINFO1.DEF") << kLineDropFile;
    useServer("zolvara-telnet");
  }
};

TEST_F(TelnetCaller, TerminalKeysAreIgnoredAndEscAloneEndsTheChat) {
  const int port = freePort();
  ASSERT_GT(port, 0);
  const std::string where = "127.0.0.1:" + std::to_string(port);
  std::string door = tmux + " new-session -d -s door -x 80 -y 25 \"cd " + dir.string() +
                     " && ./zOLVARA --line=listen:" + where +
                     " DORINFO1.DEF; echo DOOR-EXIT=\\$?; sleep 60\"";
  ASSERT_EQ(std::system(door.c_str()), 0);
  ASSERT_TRUE(waitFor([&] { return pane("door").find("waiting for a telnet caller") !=
                                   std::string::npos; }))
      << pane("door");
  std::string caller = tmux + " new-session -d -s caller -x 80 -y 25 \"telnet 127.0.0.1 " +
                       std::to_string(port) + "; sleep 60\"";
  ASSERT_EQ(std::system(caller.c_str()), 0);
  // The bot takes the chat after the short page and greets the caller.
  ASSERT_TRUE(waitFor([&] { return log().find("Co-SysOp zOLVARA: ") != std::string::npos; }))
      << pane("door") << log();

  // Cursor keys, F1, Home, Delete and Page Up, then a line with a typo rubbed out by Backspace.
  keys("caller", "Up Down Right Left F1 Home DC PPage");
  keys("caller", "helo BSpace 'lo there' Enter");
  ASSERT_TRUE(waitFor([&] { return log().find("User Dennis: ") != std::string::npos; })) << log();
  ASSERT_TRUE(waitFor([&] {
    std::string l = log();
    size_t user = l.find("User Dennis: ");
    return user != std::string::npos && l.find("Co-SysOp zOLVARA: ", user) != std::string::npos;
  })) << log();
  std::string l = log();
  EXPECT_NE(l.find("     User Dennis: hello there\n\n"), std::string::npos) << l;
  EXPECT_EQ(pane("door").find("DOOR-EXIT"), std::string::npos) << "no key ended the chat";

  // The sysop takes over with ALT-C; the sysop's Backspace (DEL from tmux) rubs out as well.
  keys("door", "M-c");
  ASSERT_TRUE(waitFor([&] { return log().find("SysOp took control") != std::string::npos; }))
      << log();
  keys("door", "yoo BSpace Enter");
  ASSERT_TRUE(waitFor([&] { return log().find("SysOp Marta: yo\n") != std::string::npos; }))
      << log();

  keys("caller", "Escape");
  ASSERT_TRUE(waitFor([&] { return pane("door").find("DOOR-EXIT=0") != std::string::npos; }))
      << pane("door");
  // One caller line, exactly as typed: nothing of the keys' sequences went before it.
  l = log();
  size_t first = l.find("User Dennis: ");
  EXPECT_EQ(l.find("User Dennis: ", first + 1), std::string::npos) << l;
  EXPECT_EQ(l.substr(first - 5, 31), "     User Dennis: hello there\n\n") << l;
}

}  // namespace
