// The door directory the build made, copied for one test, and a tmux server of the test's own
// that runs the door, its consoles and its callers in panes the test reads and types into.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/posix/dropfiles.h"
#include "tests/posix/shell.h"
#include "tests/support/filebytes.h"

namespace tmuxdoor {

namespace fs = std::filesystem;

// Looks every stepMs until done holds or seconds have passed; the last look decides.
inline bool waitUntil(const std::function<bool()>& done, int seconds, int stepMs = 100) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return done();
}

// A pane's text as its rows.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

class TmuxDoor : public ::testing::Test {
 protected:
  fs::path dir;
  std::string tmux;  // the command with this test's own server

  // A fresh directory from pattern (mkdtemp's) with the door, its compiled sample database and
  // the sample files: what the build makes, never what a run left in build/bin (a log, say).
  void copyDoorDirectory(const char* pattern) {
    std::string name = pattern;
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir = name;
    for (const char* made : {"zOLVARA", "zOLVARA.KWD", "zOLVARA.NDX"})
      fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / made, dir / made);
    for (const auto& entry : fs::directory_iterator(fs::path(ZOLVARA_SOURCE_DIR) / "data"))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), dir / entry.path().filename());
  }

  // The process id in the server's name keeps tests that run at once apart.
  void useServer(const std::string& prefix) {
    tmux = "tmux -L " + prefix + "-" + std::to_string(getpid()) + " -f /dev/null";
  }

  void TearDown() override {
    if (tmux.empty()) return;
    std::system((tmux + " kill-server > /dev/null 2>&1").c_str());
    fs::remove_all(dir);
  }

  std::string pane(const std::string& session) {
    return commandOutput(tmux + " capture-pane -p -t " + session);
  }
  void keys(const std::string& session, const std::string& k) {
    ASSERT_EQ(std::system((tmux + " send-keys -t " + session + " " + k).c_str()), 0);
  }
  std::string log() { return filebytes::readFile(dir / "zOLVARA.LOG"); }
};

}  // namespace tmuxdoor
