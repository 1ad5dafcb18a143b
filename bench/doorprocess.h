// Starting the real door (and the reference programs) as processes on a caller's line of
// their own, a loopback TCP connection or a pty, and reading what /proc says about them.
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

inline int64_t nowNs(clockid_t clock = CLOCK_MONOTONIC) {
  timespec t;
  clock_gettime(clock, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

inline void sleepMs(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

inline void sleepUs(int us) {
  timespec t{us / 1000000, (us % 1000000) * 1000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

// A copy whose descriptors never leak into a child forked meanwhile by the other thread:
// a program still open for writing in another process cannot be started (ETXTBSY).
inline void copyFile(const fs::path& from, const fs::path& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  fstat(in, &st);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  char buf[65536];
  ssize_t n;
  while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
    if (write(out, buf, static_cast<size_t>(n)) != n) break;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
}

// A door directory as installed, copied from the build, with a configuration and a drop file
// of a remote ANSI caller on COM1.
inline fs::path makeDoorDir(const fs::path& bin, const std::string& config) {
  char pattern[] = "/tmp/zolvara-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  fs::path dir = pattern;
  // What `cmake --install` puts into a door directory: the programs, the database with its
  // script and the sysop's screens (the page screen read as a real door reads it). The
  // settings and the drop file are the bench's own.
  for (const char* name : {"zOLVARA", "kwcomp", "zOLVARA.KWD", "zOLVARA.NDX", "zOLVARA.TXT",
                           "dEDUZIVO.ANS", "dEDUZIVO.ASC", "dEDUZIVO.AVT", "zOLVARA.ANS",
                           "zOLVARA.ASC", "zOLVARA.AVT"})
    copyFile(bin / name, dir / name);
  std::ofstream(dir / "zOLVARA.cfg") << config;
  std::ofstream(dir / "DORINFO1.DEF")
      << "Bench BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nBENCH\r\nCALLER\r\n"
      << "LOOPBACK\r\n1\r\n50\r\n60\r\n";
  return dir;
}

// The door's settings for the echo and idle figures: no paging, no typing pauses, no log.
inline std::string chatConfig() {
  return "zOLVARAPageLength = 0\nzOLVARASpeed = 0\nEmulateBaudRate = 0\nzOLVARASaveLog = NO\n";
}

struct Child {
  pid_t pid = -1;
  int line = -1;  // the bench's end of the caller's line
};

struct Listener {
  int fd = -1;
  int port = 0;
};

inline Listener listenLoopback() {
  Listener l;
  l.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (l.fd < 0 || bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(l.fd, 64) != 0 || getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  l.port = ntohs(a.sin_port);
  return l;
}

// What a child runs, prepared before fork: after fork the child calls async-signal-safe
// functions only, since the bench drives two lines from two threads at a time.
struct Exec {
  std::vector<std::string> args, env;
  std::string dir;
  std::vector<char*> argv, envp;
  Exec(const std::vector<std::string>& a, const fs::path& d, const std::vector<std::string>& e)
      : args(a), dir(d.string()) {
    for (char** v = ::environ; *v; ++v) env.push_back(*v);
    for (const std::string& extra : e) env.push_back(extra);
    for (std::string& x : args) argv.push_back(x.data());
    argv.push_back(nullptr);
    for (std::string& x : env) envp.push_back(x.data());
    envp.push_back(nullptr);
  }
};

// The child's side after fork: dies with the bench, standard error silent, then exec. SIGINT
// and SIGQUIT at their defaults, as a BBS's daemon starts a door: a bench run from a shell in
// the background would hand them over ignored (and the door puts an ignored SIGINT back with
// a call of its own).
[[noreturn]] inline void execChild(const Exec& e) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 2);
  if (!e.dir.empty() && chdir(e.dir.c_str()) != 0) _exit(127);
  execvpe(e.argv[0], e.argv.data(), e.envp.data());
  _exit(127);
}

// Starts a program that connects to the listener; standard input and output are /dev/null.
// Returns with the accepted connection, or line -1 when none came within 10 s.
inline Child startOnTcp(const Listener& l, const std::vector<std::string>& argv,
                        const fs::path& dir = {}, const std::vector<std::string>& env = {}) {
  Child c;
  Exec e(argv, dir, env);
  c.pid = fork();
  if (c.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    execChild(e);
  }
  // Up to 10 s for the connection, but not past the child's end: a program that could not be
  // started (a reference not built) leaves at once, and the row goes on without it.
  pollfd p{l.fd, POLLIN, 0};
  for (int waited = 0; waited < 10000; waited += 100) {
    if (poll(&p, 1, 100) == 1) {
      c.line = accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
      break;
    }
    int status;
    if (waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;
      break;
    }
  }
  if (c.line >= 0) {
    int one = 1;
    setsockopt(c.line, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return c;
}

// Starts a program whose standard input and output are a raw pty that is its controlling
// terminal; the bench holds the master.
inline Child startOnPty(const std::vector<std::string>& argv, const fs::path& dir = {},
                        const std::vector<std::string>& env = {}) {
  Child c;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::perror("openpty");
    std::exit(1);
  }
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  Exec e(argv, dir, env);
  c.pid = fork();
  if (c.pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    if (slave > 2) close(slave);
    execChild(e);
  }
  close(slave);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  c.line = master;
  return c;
}

// Starts a program whose standard input is the given descriptor (a silent line).
inline pid_t startOnFd(int fd, const std::vector<std::string>& argv) {
  Exec e(argv, {}, {});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    execChild(e);
  }
  return pid;
}

inline int stop(pid_t pid) {
  if (pid <= 0) return -1;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

inline void stop(Child& c) {
  if (c.line >= 0) close(c.line);
  stop(c.pid);
  c = Child{};
}

// Reads until the line stayed silent for quietMs (or maxMs passed); returns the bytes read.
inline size_t drainQuiet(int fd, int quietMs, int maxMs) {
  int64_t end = nowNs() + int64_t(maxMs) * 1000000;
  size_t total = 0;
  char buf[8192];
  for (;;) {
    int64_t left = (end - nowNs()) / 1000000;
    if (left <= 0) return total;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, quietMs < left ? quietMs : static_cast<int>(left));
    if (r <= 0) return total;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return total;
    total += static_cast<size_t>(n);
  }
}

// A figure from /proc/PID/status, e.g. "VmHWM" (kB) or "voluntary_ctxt_switches".
inline long procStatus(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  size_t len = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, len, key) == 0 && line.size() > len && line[len] == ':')
      return std::atol(line.c_str() + len + 1);
  return -1;
}

// What the scheduler charged: CPU time and context switches (each one a wake-up of a
// sleeping process, or a preemption).
struct SchedSample {
  int64_t cpuNs = 0;
  long switches = 0;
};

inline SchedSample schedSample(pid_t pid) {
  SchedSample s;
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  in >> s.cpuNs;
  long v = procStatus(pid, "voluntary_ctxt_switches");
  long n = procStatus(pid, "nonvoluntary_ctxt_switches");
  s.switches = (v > 0 ? v : 0) + (n > 0 ? n : 0);
  return s;
}

}  // namespace bench
