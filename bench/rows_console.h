// The console's figures: bytes to each attached console per echoed key, the door's CPU per
// echoed byte with 8 consoles attached against none (two doors at the same time), and the
// system calls from a sysop's key on the door's own terminal to the caller's echo, against a
// C relay that reads a terminal and sends to a socket, traced in the same run.
#pragma once
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "bench/rows_echo.h"
#include "bench/rows_syscalls.h"
#include "console/wire.h"

namespace bench {

// Consoles attached to a door's node1.sock, read in a thread of their own: each counts the
// bytes it got after its first whole screen.
struct Consoles {
  std::vector<int> fds;
  std::vector<long> bytes;  // after the first screen
  std::atomic<bool> done{false};
  std::thread reader;

  bool attach(const fs::path& dir, int count) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (dir / "nodes" / "node1.sock").c_str());
    for (int tries = 0; tries < 500 && !fs::exists(a.sun_path); ++tries) sleepMs(10);
    std::string hello(kWireHello, kWireHelloSize);
    hello += static_cast<char>(kModeAttach);
    for (int i = 0; i < count; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
          write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size()))
        return false;
      fds.push_back(fd);
    }
    bytes.assign(fds.size(), 0);
    // Each console's status and first screen, before anything is counted.
    const long first = 2 * kWireHeaderSize + kStatusPayloadSize + kScreenPayloadSize;
    for (size_t i = 0; i < fds.size(); ++i) {
      long got = 0;
      char buf[8192];
      while (got < first) {
        pollfd p{fds[i], POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return false;
        ssize_t n = read(fds[i], buf, sizeof buf);
        if (n <= 0) return false;
        got += n;
      }
      bytes[i] = got - first;
    }
    reader = std::thread([this] {
      std::vector<pollfd> p;
      for (int fd : fds) p.push_back({fd, POLLIN, 0});
      char buf[8192];
      while (!done) {
        if (poll(p.data(), p.size(), 50) <= 0) continue;
        for (size_t i = 0; i < p.size(); ++i)
          if (p[i].revents) {
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n > 0) bytes[i] += n;
            else p[i].fd = -1;
          }
      }
    });
    return true;
  }
  long total() const {
    long t = 0;
    for (long b : bytes) t += b;
    return t;
  }
  ~Consoles() {
    done = true;
    if (reader.joinable()) reader.join();
    for (int fd : fds) close(fd);
  }
};

constexpr int kConsoleCount = 8;
constexpr int kPacedKeys = 40;
constexpr int kPacedGapMs = 60;  // a fast typist's pace: each key its own change
// The bot answers each line of the echo run with a reply of its own choosing, typos and all, so
// one run's CPU swings with what it typed: the ratio is the median of rounds, each round the
// two doors side by side. Nine: on a quiet machine the median of five went from 0.99× to 1.36×
// between runs.
constexpr int kCpuRounds = 9;

struct ConsoleRun {
  Echo echo;
  int64_t cpuNs = 0;
  double bytesPerKey = 0;  // per console, at a typist's pace
  bool ok = false;
};

// A door on TCP up to its chat, with count consoles attached: the CPU of an echo run, then
// the bytes each console gets per key typed at a typist's pace.
inline ConsoleRun consoleChat(int count, bool paced = true) {
  Listener l = listenLoopback();
  fs::path dir = makeDoorDir(binDir, chatConfig());
  Child c = startOnTcp(l, doorArgs(l), dir);
  ConsoleRun r;
  if (c.line >= 0) {
    drainQuiet(c.line, 400, 10000);
    Consoles consoles;
    if (count == 0 || consoles.attach(dir, count)) {
      drainQuiet(c.line, 100, 2000);
      SchedSample before = schedSample(c.pid);
      r.echo = echoLatencies(c.line, kEchoSamples, kLettersPerLine);
      r.cpuNs = schedSample(c.pid).cpuNs - before.cpuNs;
      if (count > 0 && paced) {
        sleepMs(200);  // the last frame of the run is out
        long from = consoles.total();
        Echo paced;
        for (int i = 0; i < kPacedKeys; ++i) {
          Echo one = echoLatencies(c.line, 1, kPacedKeys + 1);
          paced.lost += one.lost;
          sleepMs(kPacedGapMs);
        }
        r.bytesPerKey = double(consoles.total() - from) / count / kPacedKeys;
      }
      r.ok = !r.echo.us.empty();
    }
  }
  close(c.line);
  stop(c.pid);
  close(l.fd);
  fs::remove_all(dir);
  return r;
}

// In a strace of a program: for each sendto/write of a key to the caller's socket, the calls
// since the wake-up before it (the last poll that returned), the send included.
inline std::vector<int> callsFromWakeToSend(const fs::path& file, const std::string& sendPrefix) {
  std::ifstream in(file);
  std::string line;
  std::vector<int> counts;
  int since = -1;  // calls since the last wake-up; -1 before one
  TraceLine traced;
  while (std::getline(in, line)) {
    if (!readTraceLine(line, traced)) continue;
    const std::string& rest = traced.call;
    const std::string& name = traced.name;
    bool look = rest.find(", 0) =") != std::string::npos || rest.find("{tv_sec=0, tv_nsec=0}") != std::string::npos;
    if ((name == "poll" || name == "ppoll") && !look) {
      // A wait that found something is the wake-up; one that timed out is none. A look
      // without waiting (timeout 0) counts as a call like any other.
      since = rest.find(") = 0") == std::string::npos ? 0 : -1;
      continue;
    }
    if (since < 0) continue;
    ++since;
    if (rest.compare(0, sendPrefix.size(), sendPrefix) == 0) {
      counts.push_back(since);
      since = -1;
    }
  }
  return counts;
}

constexpr int kSysopKeys = 20;

// The door on a pty (the sysop's terminal) with the caller on TCP, answered by the sysop, or
// the relay; the sysop types kSysopKeys letters, each awaited on the caller's side.
inline std::vector<int> tracedSysopKeys(bool door) {
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, "zOLVARAPageLength = 60\nzOLVARASpeed = 0\nEmulateBaudRate = 0\n"
                                            "zOLVARASaveLog = NO\n")
                      : fs::path();
  std::string file = "/tmp/zolvara-bench-keys-" + std::to_string(getpid()) + (door ? "-door" : "-relay");
  std::vector<std::string> args = {"strace", "-f", "-ttt", "-o", file};
  if (door) {
    for (const std::string& a : doorArgs(l)) args.push_back(a);
  } else {
    for (const std::string& a : {ref("ref_relay"), std::string("127.0.0.1"), std::to_string(l.port)})
      args.push_back(a);
  }
  Child c = startOnPty(args, dir);
  pollfd p{l.fd, POLLIN, 0};
  int caller = poll(&p, 1, 10000) == 1 ? accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  std::vector<int> counts;
  if (caller >= 0) {
    drainQuiet(caller, 400, 10000);
    drainQuiet(c.line, 100, 2000);
    if (door) {  // C answers the page
      if (write(c.line, "C", 1) != 1) return counts;
      drainQuiet(caller, 400, 5000);
      drainQuiet(c.line, 100, 2000);
    }
    for (int i = 0; i < kSysopKeys; ++i) {
      char k = kLetters[i % (sizeof kLetters - 1)];
      if (write(c.line, &k, 1) != 1) break;
      readUntil(caller, k);
      drainQuiet(c.line, 20, 500);
      sleepMs(20);
    }
    close(caller);
  }
  close(c.line);
  stop(c.pid);
  close(l.fd);
  if (door) fs::remove_all(dir);
  counts = callsFromWakeToSend(file, "sendto(");
  if (!getenv("ZOLVARA_BENCH_KEEP")) fs::remove(file);
  return counts;
}

inline void consoleRows() {
  std::fprintf(stderr, "consoles attached to a chat...\n");
  ConsoleRun eight;
  std::vector<double> perNone, perEight, ratios;
  for (int round = 0; round < kCpuRounds; ++round) {
    ConsoleRun without, with;
    std::thread alone([&] { without = consoleChat(0); });
    with = consoleChat(kConsoleCount, round == 0);  // the bytes per key once
    alone.join();
    if (round == 0) eight = with;
    if (!without.ok || !with.ok) continue;
    perNone.push_back(double(without.cpuNs) / without.echo.us.size());
    perEight.push_back(double(with.cpuNs) / with.echo.us.size());
    ratios.push_back(perEight.back() / perNone.back());
  }
  if (eight.ok)
    row("bytes to each attached console per echoed key", format("%.1f B", eight.bytesPerKey),
        format("the whole screen: %d B", kWireHeaderSize + kScreenPayloadSize),
        format("%.3f×", eight.bytesPerKey / (kWireHeaderSize + kScreenPayloadSize)), "≤ 64 B",
        eight.bytesPerKey <= 64);
  if (!ratios.empty()) {
    double ratio = median(ratios);
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    row(format("door CPU per echoed byte, 8 consoles attached, median of %zu rounds", ratios.size()),
        format("%.1f µs", median(perEight) / 1e3), format("no console: %.1f µs", median(perNone) / 1e3),
        format("%.2f× (%.2f–%.2f)", ratio, *low, *high), "≤ 1.3×", ratio <= 1.3);
  }
  if (!fs::exists(ref("ref_relay"))) return;
  std::vector<int> door = tracedSysopKeys(true), relay = tracedSysopKeys(false);
  if (door.empty() || relay.empty()) {
    std::fprintf(stderr, "  no sysop key traced (strace missing?)\n");
    return;
  }
  double d = median(std::vector<double>(door.begin(), door.end()));
  double r = median(std::vector<double>(relay.begin(), relay.end()));
  row("system calls from a sysop's key (own terminal) to its send, median", format("%.0f", d),
      format("C relay: %.0f", r), format("%.2f×", d / r), "≤ 3", d <= 3);
}

}  // namespace bench
