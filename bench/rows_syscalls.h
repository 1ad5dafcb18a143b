// System calls per echoed byte and opens of the configuration, counted by strace.
#pragma once
#include <map>

#include "bench/rows_echo.h"

namespace bench {


struct Trace {
  long inWindow = 0;
  long configOpens = 0;
  std::map<std::string, long> byName;
};

// One line of `strace -f -ttt`: when the call was made, its name and the call as written.
// Resumed halves, signals and exits are no calls of their own.
struct TraceLine {
  double when = 0;
  std::string name;
  std::string call;
};

inline bool readTraceLine(const std::string& line, TraceLine& out) {
  std::istringstream s(line);
  long pid;
  if (!(s >> pid >> out.when)) return false;
  std::getline(s, out.call);
  out.call.erase(0, out.call.find_first_not_of(' '));
  const std::string& rest = out.call;
  if (rest.empty() || rest[0] == '<' || rest[0] == '-' || rest[0] == '+') return false;
  out.name = rest.substr(0, rest.find('('));
  return true;
}

inline Trace readTrace(const fs::path& file, double from, double to) {
  Trace t;
  std::ifstream in(file);
  std::string line;
  TraceLine traced;
  while (std::getline(in, line)) {
    if (!readTraceLine(line, traced)) continue;
    const double when = traced.when;
    const std::string& rest = traced.call;
    const std::string& name = traced.name;
    if (name.compare(0, 4, "open") == 0) {
      std::string lower = rest;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower.find("zolvara.cfg") != std::string::npos) ++t.configOpens;
    }
    if (when < from || when > to) continue;
    ++t.inWindow;
    ++t.byName[name];
  }
  return t;
}

constexpr int kTracedLetters = 200;

struct Traced {
  Trace trace;
  int echoed = 0;
};

// The door (or the C echo) under strace on a line of its own, a loopback TCP connection or a
// pty (standard input and output), echoing kTracedLetters letters.
inline Traced traced(bool door, bool pty = false) {
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  std::string file = "/tmp/zolvara-bench-trace-" + std::to_string(getpid()) + (door ? "-door" : "-ref");
  std::vector<std::string> args = {"strace", "-f", "-ttt", "-o", file};
  std::vector<std::string> program = door ? doorArgs(l) : echoArgs(l);
  if (pty) program = door ? std::vector<std::string>{"./zOLVARA", "--line=stdio", "DORINFO1.DEF"}
                          : std::vector<std::string>{ref("ref_echo"), "stdio"};
  for (const std::string& a : program) args.push_back(a);
  Child c = pty ? startOnPty(args, dir) : startOnTcp(l, args, dir);
  Traced r;
  if (c.line >= 0) {
    drainQuiet(c.line, 600, 15000);
    double from = nowNs(CLOCK_REALTIME) / 1e9;
    Echo e = echoLatencies(c.line, kTracedLetters, kTracedLetters + 1);
    double to = nowNs(CLOCK_REALTIME) / 1e9;
    close(c.line);  // the hang-up ends the door, the end of file the C echo
    c.line = -1;
    for (int i = 0; i < 30; ++i, sleepMs(100)) {
      if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
        c.pid = -1;
        break;
      }
    }
    r.trace = readTrace(file, from, to);
    r.echoed = static_cast<int>(e.us.size());
  }
  stop(c.pid);
  close(l.fd);
  fs::remove(file);
  if (door) fs::remove_all(dir);
  return r;
}

inline std::string topCalls(const Traced& t) {
  std::vector<std::pair<long, std::string>> v;
  for (auto& [name, n] : t.trace.byName) v.push_back({n, name});
  std::sort(v.rbegin(), v.rend());
  std::string s;
  for (size_t i = 0; i < v.size() && i < 3; ++i)
    s += format("%s%.2f %s", i ? ", " : "", double(v[i].first) / t.echoed, v[i].second.c_str());
  return s;
}

inline bool haveStrace() {
  if (std::system("strace -V > /dev/null 2>&1") == 0) return true;
  row("system calls per echoed byte", "strace not installed", "", "", "≤ 3", false);
  return false;
}

// The door's system calls per echoed byte against the C echo's on the same kind of line.
inline Traced callsPerByteRow(bool pty) {
  Traced door = traced(true, pty), reference = traced(false, pty);
  const char* figure = pty ? "system calls per echoed byte (pty)" : "system calls per echoed byte (TCP)";
  if (door.echoed == 0 || reference.echoed == 0) {
    row(figure, "no echo under strace", "", "", "≤ 3", false);
    return door;
  }
  double d = double(door.trace.inWindow) / door.echoed;
  double r = double(reference.trace.inWindow) / reference.echoed;
  row(figure, format("%.2f (%s)", d, topCalls(door).c_str()),
      format("C echo: %.2f (%s)", r, topCalls(reference).c_str()), format("%.2f×", d / r), "≤ 3",
      d < 3.005);
  return door;
}

inline void syscallRows() {
  if (!haveStrace()) return;
  std::fprintf(stderr, "system calls under strace...\n");
  Traced door = callsPerByteRow(false);
  row("opens of zOLVARA.cfg in a run", format("%ld", door.trace.configOpens), "read once: 1",
      format("%ld×", door.trace.configOpens), "1", door.trace.configOpens == 1);
  callsPerByteRow(true);
}

}  // namespace bench
