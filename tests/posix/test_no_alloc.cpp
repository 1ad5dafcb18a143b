// The real door on a pty, in local mode, with the allocation counter preloaded: a whole chat
// (page screen with a wait code, the bot answering several lines, ALT-C both ways, a line of
// the sysop's, a redraw of the chat screen, the arrow keys, ESC and the closing screen) with
// every line logged. Nothing may be taken from the heap once the door waits for the first time.
#include <cstdlib>

#include "tests/posix/door_pty.h"
#include "tests/support/runprogram.h"

namespace {

using namespace doorpty;

const char kCounter[] = ZOLVARA_BIN_DIR "/../lib/liballoccount.so";

class NoAlloc : public DoorOnPty {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers replace malloc themselves: no counter can be preloaded";
#endif
    ASSERT_TRUE(fs::exists(kCounter)) << kCounter;
    // A statically linked door cannot take a preloaded library: its dynamic twin can.
    bool twin = fs::exists(fs::path(ZOLVARA_BIN_DIR) / "dynamic" / "zOLVARA");
    makeDoorDirectory(twin ? "dynamic/zOLVARA" : "zOLVARA");
    writeFile(dir / "zOLVARA.cfg", "zOLVARAPageLength = 2\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n");
    // Screens of the sysop's, in another letter case: ^F A, ^K S, the ^A wait, ^K O.
    writeFile(dir / "DEDUZIVO.ANS", "\x1b[2JPAGE for \x06" "A at \x0bS\x01 GO ON\r\n");
    writeFile(dir / "zolvara.ans", "\x1b[2JCHAT SCREEN \x0bO minutes\r\n");
  }

  void startCounting(const char* arm = "") {
    start({{"ZOLVARA_ALLOC_COUNT", (dir / "allocations").string()},
           {"ZOLVARA_ALLOC_ARM", arm},
           {"LD_PRELOAD", kCounter}});
  }
};

TEST_F(NoAlloc, AWholeChatTakesNothingFromTheHeap) {
  startCounting();
  const std::vector<std::string> page = {"PAGE", "for", "Dennis", "Ruiz", "at", "Lantern", "Cove", "BBS"};
  ASSERT_TRUE(waitFor([&] { return drawn(page) != std::string::npos; })) << screen;
  type("x");  // ends the page screen's wait
  const std::vector<std::string> chat = {"CHAT", "SCREEN", "60"};  // the banner overwrites the rest
  ASSERT_TRUE(waitFor([&] { return drawn(chat) != std::string::npos; })) << screen;
  ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: ") == 1; })) << log();

  const char* lines[] = {"hello there", "how are you", "what is this", "tell me a joke"};
  size_t replies = 1;
  for (const char* line : lines) {
    type(std::string(line) + "\r");
    ++replies;
    ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: ") == replies; }))
        << line << "\n" << log();
  }
  type("\x1b" "c");  // ALT-C: the sysop takes over
  ASSERT_TRUE(waitFor([&] { return count("* SysOp took control of chat *") == 1; })) << log();
  type("the sysop is here\r");
  ASSERT_TRUE(waitFor([&] { return count("SysOp Marta: the sysop is here\n") == 1; })) << log();
  type("\x1b" "c");  // and hands back
  ASSERT_TRUE(waitFor([&] { return count("* Chat control returned to zOLVARA *") == 1; })) << log();
  // Two minutes more, CTRL-R (the chat screen again, from its display file), a minute less.
  // The console is drawn by difference, so the redraw shows only where the minutes changed;
  // keys are taken in order, so the answer to the next line comes after all of them.
  type("\x1b[A\x1b[A\x12\x1b[B");
  type("one more line\r");
  ++replies;
  ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: ") == replies + 1; })) << log();
  type("\x1b");  // ESC: the farewell and the closing screen
  EXPECT_EQ(waitForExit(), 0) << "signal " << signalled << "\n" << screen;
  EXPECT_EQ(count("User Dennis: "), 5u) << log();

  EXPECT_EQ(readFile(dir / "allocations"), "0\n");
}

// A caller on the line (the pty as standard input and output), with no console: the line's
// reads and writes, the caller's escape sequences, the page and chat screens as sent.
TEST_F(NoAlloc, ARemoteCallerTakesNothingFromTheHeap) {
  std::string drop = kLocalDropFile;
  drop.replace(drop.find("COM0"), 4, "COM1");
  writeFile(dir / "DORINFO1.DEF", drop);
  startCounting();
  ASSERT_TRUE(waitFor([&] { return screen.find("PAGE for Dennis Ruiz at Lantern Cove BBS") !=
                                   std::string::npos; }))
      << screen;
  type("x");  // ends the page screen's wait
  ASSERT_TRUE(waitFor([&] { return screen.find("CHAT SCREEN 60 minutes") != std::string::npos; }))
      << screen;
  ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: ") == 1; })) << log();
  size_t replies = 1;
  for (const char* line : {"hello there", "how are you", "what is this"}) {
    type(std::string(line) + "\r");
    ++replies;
    ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: ") == replies; }))
        << line << "\n" << log();
  }
  type("\x1b[A\x12");  // a cursor key of the caller's terminal, CTRL-R
  type("one more\r");
  ++replies;
  ASSERT_TRUE(waitFor([&] { return count("Co-SysOp zOLVARA: ") == replies; })) << log();
  type("\x1b");
  EXPECT_EQ(waitForExit(), 0) << "signal " << signalled << "\n" << screen;
  EXPECT_EQ(count("User Dennis: "), 4u) << log();

  EXPECT_EQ(readFile(dir / "allocations"), "0\n");
}

// The counter itself counts: armed from the start, it sees the allocations of a run that
// makes some (--help, whose standard output, a pipe, takes its buffer from the heap). Armed
// from the start of a chat, it writes its count when a request to end has ended the door at
// its wait: nothing, since a chat's start-up takes nothing from the heap either.
TEST_F(NoAlloc, TheCounterSeesStartUpAllocations) {
  setenv("ZOLVARA_ALLOC_COUNT", (dir / "help-allocations").c_str(), 1);
  setenv("ZOLVARA_ALLOC_ARM", "start", 1);
  setenv("LD_PRELOAD", kCounter, 1);
  runprogram::Result help = runprogram::run((dir / "zOLVARA").string(), {"--help"}, dir.string());
  for (const char* name : {"ZOLVARA_ALLOC_COUNT", "ZOLVARA_ALLOC_ARM", "LD_PRELOAD"}) unsetenv(name);
  EXPECT_EQ(help.status, 0) << help.err;
  std::string helped = readFile(dir / "help-allocations");
  ASSERT_FALSE(helped.empty());
  EXPECT_GT(std::stoul(helped), 0u);

  startCounting("start");
  const std::vector<std::string> page = {"PAGE", "for", "Dennis", "Ruiz"};
  ASSERT_TRUE(waitFor([&] { return drawn(page) != std::string::npos; })) << screen;
  kill(door, SIGTERM);
  EXPECT_EQ(waitForExit(), 128 + SIGTERM) << screen;
  std::string counted = readFile(dir / "allocations");
  ASSERT_FALSE(counted.empty());
  EXPECT_EQ(counted, "0\n") << "a chat takes nothing from the heap at start-up either";
}

}  // namespace
