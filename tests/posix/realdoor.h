// The real door program run from a test: a directory of its own with the compiled sample
// keywords and the built-in screens, a drop file and settings, the caller and the sysop's
// terminal on descriptors the test holds, and its end measured from the moment that caused it.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/filebytes.h"

namespace realdoor {

namespace fs = std::filesystem;

// What the terminal shows when the door takes it and when it gives it back.
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

inline double secondsNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

using filebytes::readFile;

// The door's directory. com: "COM0" for a local session, "COM1" for a caller on the line.
// The sample screens are left out, so that the built-in ones with their fixed texts are drawn.
class DoorDir {
 public:
  DoorDir(const std::string& settings, const char* com) {
    char pattern[] = "/tmp/zolvara-door-XXXXXX";
    if (!mkdtemp(pattern)) return;
    path = pattern;
    for (const char* name : {"zOLVARA", "zOLVARA.KWD", "zOLVARA.NDX"})
      fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / name, path / name);
    std::ofstream(path / "zOLVARA.cfg") << settings;
    // ASCII caller: what the door sends arrives as plain text.
    std::ofstream(path / "DORINFO1.DEF")
        << "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\n" << com << "\r\n38400 BAUD,N,8,1\r\n0\r\n"
        << "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n0\r\n50\r\n60\r\n";
  }
  ~DoorDir() {
    if (!path.empty()) fs::remove_all(path);
  }
  bool ready() const { return !path.empty() && fs::exists(path / "zOLVARA"); }
  fs::path path;
};

// Starts the door in dir. In the child, before the program runs: prepare (descriptors, a
// controlling terminal), no core files, every signal back at its default.
inline pid_t start(const DoorDir& dir, const std::vector<std::string>& args,
                   const std::function<void()>& prepare) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prepare();
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  if (chdir(dir.path.c_str()) != 0) _exit(120);
  std::vector<char*> argv;
  std::string program = (dir.path / "zOLVARA").string();
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(121);
}

// Everything the door wrote to one descriptor, read as it comes so that the door never blocks.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  // Reads what is there, waiting up to ms for the first byte.
  void take(int ms) {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buffer[8192];
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
    else fd_ = -1;  // closed or hung up: nothing more comes
  }
  // True once text holds what from position from on, reading for at most seconds.
  bool until(const std::string& what, double seconds, size_t from = 0) {
    double end = secondsNow() + seconds;
    while (text.find(what, from) == std::string::npos) {
      if (secondsNow() > end || fd_ < 0) return false;
      take(20);
    }
    return true;
  }
  // Reads until nothing has come for quietSeconds (at most maxSeconds in all).
  void untilQuiet(double quietSeconds, double maxSeconds) {
    double end = secondsNow() + maxSeconds;
    double last = secondsNow();
    size_t seen = text.size();
    while (secondsNow() < end && secondsNow() - last < quietSeconds) {
      take(20);
      if (text.size() != seen) {
        seen = text.size();
        last = secondsNow();
      }
    }
  }
  void stopReading() { fd_ = -1; }
  int fd() const { return fd_; }
  std::string text;

 private:
  int fd_;
};

constexpr int kStillRunning = -1;

// The door's status: its exit code, 1000 + the signal that ended it, or kStillRunning after
// the given time (the door is then killed). The outputs are drained meanwhile.
inline int waitEnd(pid_t pid, double seconds, std::vector<Output*> outputs = {}) {
  double end = secondsNow() + seconds;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    if (secondsNow() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kStillRunning;
    }
    if (outputs.empty()) usleep(2000);
    for (Output* o : outputs) o->take(outputs.size() == 1 ? 2 : 1);
  }
}

// The process state letter from /proc: 'T' stopped, 'S' sleeping, 'R' running.
inline char processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The modes a program that wants keys as typed cares about.
inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

}  // namespace realdoor
