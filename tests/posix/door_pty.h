// The real door in a directory of its own, in local mode on a pty: the sysop's console is the
// caller's terminal. Everything it draws is taken in, so that it never blocks on a full pty.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/posix/dropfiles.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace doorpty {

namespace fs = std::filesystem;

using filebytes::readFile;
using filebytes::writeFile;

class DoorOnPty : public ::testing::Test {
 protected:
  fs::path dir;
  pid_t door = -1;
  int pty = -1;
  std::string screen;  // everything the door drew

  // The door, its compiled sample database and the drop file; a configuration for a quick chat.
  void makeDoorDirectory(const char* program = "zOLVARA") {
    dir = freshTempDir("zolvara-door");
    ASSERT_FALSE(dir.empty());
    fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / program, dir / "zOLVARA");
    for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"})
      fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / name, dir / name);
    writeFile(dir / "zOLVARA.cfg", "zOLVARAPageLength = 0\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n");
    writeFile(dir / "DORINFO1.DEF", kLocalDropFile);
  }

  void TearDown() override {
    if (door > 0) {
      kill(door, SIGKILL);
      waitpid(door, nullptr, 0);
    }
    if (pty >= 0) close(pty);
    if (!dir.empty()) fs::remove_all(dir);
  }

  // env: NAME=VALUE pairs for the door. fileSizeLimit: RLIMIT_FSIZE in bytes, 0 for none.
  void start(const std::vector<std::pair<std::string, std::string>>& env = {},
             rlim_t fileSizeLimit = 0) {
    std::string program = (dir / "zOLVARA").string();
    struct winsize size = {25, 80, 0, 0};
    door = forkpty(&pty, nullptr, nullptr, &size);
    ASSERT_GE(door, 0);
    if (door == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      setenv("TERM", "xterm", 1);
      for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
      if (fileSizeLimit > 0) {
        struct rlimit limit = {fileSizeLimit, fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
      }
      // As a shell leaves it for a program it starts: the door must ignore it itself.
      signal(SIGXFSZ, SIG_DFL);
      execl(program.c_str(), program.c_str(), "DORINFO1.DEF", static_cast<char*>(nullptr));
      _exit(121);
    }
  }

  // Takes what the door drew; a fixture with more of the door's outputs takes those too.
  virtual void pump(int ms) {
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

  // The exit status, or -1 when it did not end by itself within the wait; -2 when a signal
  // ended it (then signalled holds the signal).
  int signalled = 0;
  int waitForExit(int seconds = 30) {
    int status = 0;
    if (!waitFor([&] { return waitpid(door, &status, WNOHANG) == door; }, seconds)) return -1;
    door = -1;
    if (WIFSIGNALED(status)) {
      signalled = WTERMSIG(status);
      return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
  }

  // Once the chat screen is up: the caller's lines, each with the bot's answer in the screen's
  // wake, then ESC. Keys are taken in order, so the door has answered them all before it ends.
  void chatAndLeave(const std::vector<std::string>& lines) {
    ASSERT_TRUE(waitFor([&] { return drawn({"[ALT", "C]", "Toggle"}) != std::string::npos; }))
        << screen;
    for (const std::string& line : lines) type(line + "\r");
    type("\x1b");
  }
};

}  // namespace doorpty
