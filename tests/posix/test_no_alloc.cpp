// The real door on a pty, in local mode, with the allocation counter preloaded: a whole chat
// (page screen with a wait code, the bot answering several lines, ALT-C both ways, a line of
// the sysop's, a redraw of the chat screen, the arrow keys, ESC and the closing screen) with
// every line logged. Nothing may be taken from the heap once the door waits for the first time.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char kCounter[] = ZOLVARA_BIN_DIR "/../lib/liballoccount.so";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class NoAlloc : public ::testing::Test {
 protected:
  fs::path dir;
  pid_t door = -1;
  int pty = -1;
  std::string screen;  // everything the door drew

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers replace malloc themselves: no counter can be preloaded";
#endif
    ASSERT_TRUE(fs::exists(kCounter)) << kCounter;
    char pattern[] = "/tmp/zolvara-noalloc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    // A statically linked door cannot take a preloaded library: its dynamic twin can.
    fs::path dynamic = fs::path(ZOLVARA_BIN_DIR) / "dynamic" / "zOLVARA";
    fs::copy_file(fs::exists(dynamic) ? dynamic : fs::path(ZOLVARA_BIN_DIR) / "zOLVARA", dir / "zOLVARA");
    for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"})
      fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / name, dir / name);
    std::ofstream(dir / "zOLVARA.cfg")
        << "zOLVARAPageLength = 2\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n";
    std::ofstream(dir / "DORINFO1.DEF")
        << "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM0\r\n0 BAUD,N,8,1\r\n0\r\n"
        << "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n1\r\n50\r\n60\r\n";
    // Screens of the sysop's, in another letter case: ^F A, ^K S, the ^A wait, ^K O.
    std::ofstream(dir / "DEDUZIVO.ANS") << "\x1b[2JPAGE for \x06" "A at \x0bS\x01 GO ON\r\n";
    std::ofstream(dir / "zolvara.ans") << "\x1b[2JCHAT SCREEN \x0bO minutes\r\n";
  }

  void TearDown() override {
    if (door > 0) {
      kill(door, SIGKILL);
      waitpid(door, nullptr, 0);
    }
    if (pty >= 0) close(pty);
    if (!dir.empty()) fs::remove_all(dir);
  }

  void start(const char* arm = "") {
    std::string program = (dir / "zOLVARA").string();
    std::string count = (dir / "allocations").string();
    struct winsize size = {25, 80, 0, 0};
    door = forkpty(&pty, nullptr, nullptr, &size);
    ASSERT_GE(door, 0);
    if (door == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm", 1);
      setenv("ZOLVARA_ALLOC_COUNT", count.c_str(), 1);
      setenv("ZOLVARA_ALLOC_ARM", arm, 1);
      setenv("LD_PRELOAD", kCounter, 1);
      execl(program.c_str(), program.c_str(), "DORINFO1.DEF", static_cast<char*>(nullptr));
      _exit(121);
    }
  }

  // Takes what the door draws, so that it never blocks on a full pty.
  void pump(int ms) {
    pollfd p{pty, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[4096];
    ssize_t n = read(pty, buffer, sizeof buffer);
    if (n > 0) screen.append(buffer, static_cast<size_t>(n));
  }

  // Generous: a slow machine only takes longer, it does not fail.
  bool waitFor(const std::function<bool()>& done, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      pump(50);
    }
    return true;
  }

  // The local screen is drawn word by word with cursor moves in between: the words in order,
  // from the given place on; the place after the last one, or npos.
  size_t drawn(const std::vector<std::string>& words, size_t from = 0) {
    for (const std::string& w : words) {
      from = screen.find(w, from);
      if (from == std::string::npos) return from;
      from += w.size();
    }
    return from;
  }

  std::string log() { return readFile(dir / "zOLVARA.LOG"); }
  size_t count(const std::string& text) {
    std::string l = log();
    size_t n = 0;
    for (size_t at = l.find(text); at != std::string::npos; at = l.find(text, at + 1)) ++n;
    return n;
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(pty, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
};

TEST_F(NoAlloc, AWholeChatTakesNothingFromTheHeap) {
  start();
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
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(door, &status, WNOHANG) == door; })) << screen;
  door = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(count("User Dennis: "), 5u) << log();

  EXPECT_EQ(readFile(dir / "allocations"), "0\n");
}

// The counter itself counts: armed from the start, the drop file's stream is on the heap.
TEST_F(NoAlloc, TheCounterSeesStartUpAllocations) {
  fs::remove(dir / "zOLVARA.KWD");  // the door ends at start-up with its file error
  start("start");
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return waitpid(door, &status, WNOHANG) == door; })) << screen;
  door = -1;
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 6);
  std::string counted = readFile(dir / "allocations");
  ASSERT_FALSE(counted.empty());
  EXPECT_GT(std::stoul(counted), 0u);
}

}  // namespace
