// The real console in a real terminal: this executable runs itself inside a tmux pane as a
// small demo that takes the terminal, draws through the console operations and reads keys.
// The test reads the pane back, types keys with send-keys and checks what the demo decoded
// and that the terminal is as it was afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "tests/posix/shell.h"
#include "tests/support/filebytes.h"

namespace {

constexpr char kDemoFlag[] = "--console-demo";

void appendLine(const char* path, const char* text) {
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
  }
}

// The demo: a few coloured cells and box glyphs, then every key word read until 'q'.
[[noreturn]] void runDemo(const char* resultPath) {
  screenReset();
  localSetAttr(0x1F);
  localGoto(1, 1);
  localPrint("zOLVARA demo");
  localSetAttr(0x0E);
  localGoto(2, 1);
  for (uint8_t c : {0xDA, 0xC4, 0xC4, 0xBF}) localPutChar(c);
  localGoto(3, 1);
  for (uint8_t c : {uint8_t{0xB3}, uint8_t{'o'}, uint8_t{'k'}, uint8_t{0xB3}}) localPutChar(c);
  localSetAttr(0xCF);  // blinking bright white on red
  localGoto(4, 1);
  for (uint8_t c : {0xB0, 0xB1, 0xB2, 0xDB, 0x01, 0x1B}) localPutChar(c);
  localSetAttr(0x07);
  localGoto(6, 1);
  consoleAttachTerminal();
  if (consoleInputFd() < 0) {
    appendLine(resultPath, "NOTERMINAL");
    platformExit(3);
  }
  // Standard output while the screen is raw: kept, and shown once the terminal is back.
  stdoutWrite("\x1b", 1);
  stdoutWrite("\nFatal text shown\a\n", 19);
  consoleRefresh();
  char pid[32];
  std::snprintf(pid, sizeof pid, "%d", static_cast<int>(getpid()));
  appendLine((std::string(resultPath) + ".pid").c_str(), pid);
  appendLine(resultPath, "READY");
  uint32_t deadline = biosTicks() + 18 * 30;  // the demo never outlives the test
  int row = 6;
  while (static_cast<int32_t>(biosTicks() - deadline) < 0) {
    if (!consoleKeyWaiting()) {
      waitForInput(biosTicks() + 18);
      continue;
    }
    uint16_t key = consoleReadKey();
    if (key == 0) key = static_cast<uint16_t>(consoleReadKey() << 8);
    char text[16];
    std::snprintf(text, sizeof text, "%04X", key);
    appendLine(resultPath, text);
    localGoto(row, 1);
    localPrint("key %s", text);
    if (row < 24) ++row;
    consoleRefresh();
    if (key == 'q') platformExit(7);
  }
  platformExit(9);
}

// Before main: this executable started by the test as the demo.
struct DemoStart {
  DemoStart() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::string argv1, argv2;
    size_t a = all.find('\0');
    if (a == std::string::npos) return;
    size_t b = all.find('\0', a + 1);
    if (b == std::string::npos) return;
    argv1 = all.substr(a + 1, b - a - 1);
    size_t c = all.find('\0', b + 1);
    argv2 = all.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
    if (argv1 == kDemoFlag) runDemo(argv2.c_str());
  }
} demoStart;

using filebytes::readFile;

std::string shellQuoted(const std::string& s) { return "'" + s + "'"; }

class TmuxConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    char templ[] = "/tmp/zolvara-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    tmux = "tmux -L zolvara-console-" + std::to_string(getpid()) + " -f /dev/null";
  }
  void TearDown() override {
    if (tmux.empty()) return;
    commandOutput(tmux + " kill-server 2>/dev/null");
    commandOutput("rm -rf " + shellQuoted(dir));
  }
  // Polls until the check passes on what it reads, for at most the given time.
  template <typename Read, typename Check>
  bool waitFor(Read read, Check check, int seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (check(read())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check(read());
  }
  std::string pane(bool escapes = false) {
    return commandOutput(tmux + " capture-pane -p" + (escapes ? " -e" : "") + " -t demo");
  }
  void keys(const std::string& k) { commandOutput(tmux + " send-keys -t demo " + k); }
  std::string results() { return readFile(dir + "/keys"); }
  void startDemo();
  void expectTerminalRestored();

  std::string dir, tmux;
};

void TmuxConsole::startDemo() {
  std::string self = commandOutput("readlink -f /proc/" + std::to_string(getpid()) + "/exe");
  while (!self.empty() && self.back() == '\n') self.pop_back();
  std::string script = "stty -g > " + shellQuoted(dir + "/before") + "; " + shellQuoted(self) + " " + kDemoFlag +
                       " " + shellQuoted(dir + "/keys") + "; echo status=$?; stty -g > " +
                       shellQuoted(dir + "/after") + "; sleep 60";
  std::ofstream(dir + "/run.sh") << script << "\n";
  ASSERT_EQ(std::system((tmux + " new-session -d -x 80 -y 25 -s demo " + shellQuoted("sh " + dir + "/run.sh")).c_str()), 0);
  commandOutput(tmux + " set-option -g status off");
  ASSERT_TRUE(waitFor([&] { return results(); },
                      [](const std::string& r) { return r.find("READY") != std::string::npos; }))
      << results();
  EXPECT_EQ(results().find("NOTERMINAL"), std::string::npos);
}

void TmuxConsole::expectTerminalRestored() {
  std::string modes = commandOutput(tmux + " display -p -t demo '#{alternate_on} #{cursor_flag} #{wrap_flag}'");
  EXPECT_EQ(modes, "0 1 1\n");
  ASSERT_TRUE(waitFor([&] { return readFile(dir + "/after"); },
                      [](const std::string& s) { return !s.empty(); }));
  EXPECT_EQ(readFile(dir + "/after"), readFile(dir + "/before"));
  EXPECT_FALSE(readFile(dir + "/before").empty());
}

TEST_F(TmuxConsole, DrawsGlyphsReadsKeysAndRestoresTheTerminal) {
  startDemo();
  if (HasFatalFailure()) return;

  // The screen in UTF-8 glyphs.
  std::string expectedRows = "zOLVARA demo\n┌──┐\n│ok│\n░▒▓█☺←";
  ASSERT_TRUE(waitFor([&] { return pane(); },
                      [&](const std::string& p) { return p.rfind(expectedRows, 0) == 0; }))
      << pane();
  // In colour: PC blue background (ANSI 44) with bright white, and blink on red.
  std::string coloured = pane(true);
  size_t title = coloured.find("zOLVARA demo");
  ASSERT_NE(title, std::string::npos);
  std::string before = coloured.substr(0, title);
  EXPECT_NE(before.find("97m"), std::string::npos) << before;
  EXPECT_NE(before.find("44m"), std::string::npos) << before;
  size_t shade = coloured.find("░");
  ASSERT_NE(shade, std::string::npos);
  std::string shadeAttrs = coloured.substr(coloured.rfind('\n', shade) + 1, shade - coloured.rfind('\n', shade) - 1);
  EXPECT_NE(shadeAttrs.find("5m"), std::string::npos) << shadeAttrs;
  EXPECT_NE(shadeAttrs.find("41m"), std::string::npos) << shadeAttrs;
  size_t box = coloured.find("┌");
  ASSERT_NE(box, std::string::npos);
  EXPECT_NE(coloured.substr(title, box - title).find("93m"), std::string::npos);  // PC yellow

  // Keys as tmux sends them. A lone Escape is taken as such before the next key goes.
  keys("M-c");
  keys("Up");
  keys("F1");
  keys("End");
  keys("é");
  keys("Escape");
  ASSERT_TRUE(waitFor([&] { return results(); },
                      [](const std::string& r) { return r.find("001B") != std::string::npos; }))
      << results();
  keys("C-r");
  keys("BSpace");
  ASSERT_TRUE(waitFor([&] { return results(); },
                      [](const std::string& r) { return r.find("0008") != std::string::npos; }))
      << results();
  EXPECT_EQ(results(), "READY\n2E00\n4800\n3B00\n4F00\n0082\n001B\n0012\n0008\n");
  ASSERT_TRUE(waitFor([&] { return pane(); },
                      [](const std::string& p) { return p.find("key 0008") != std::string::npos; }))
      << pane();

  keys("q");
  ASSERT_TRUE(waitFor([&] { return pane(); },
                      [](const std::string& p) { return p.find("status=7") != std::string::npos; }))
      << pane();
  // Back on the normal screen, the kept output readable, the stray ESC as a glyph.
  std::string after = pane();
  EXPECT_NE(after.find("←\nFatal text shown"), std::string::npos) << after;
  EXPECT_EQ(after.find("zOLVARA demo"), std::string::npos) << after;
  expectTerminalRestored();
}

// Ended from outside: the terminal is given back before the signal ends the process.
TEST_F(TmuxConsole, TerminatedByASignalRestoresTheTerminal) {
  startDemo();
  if (HasFatalFailure()) return;
  std::string pid = readFile(dir + "/keys.pid");
  ASSERT_FALSE(pid.empty());
  commandOutput("kill -TERM " + pid);
  ASSERT_TRUE(waitFor([&] { return pane(); },
                      [](const std::string& p) { return p.find("status=143") != std::string::npos; }))
      << pane();
  expectTerminalRestored();
}

}  // namespace
