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

inline Trace readTrace(const fs::path& file, double from, double to) {
  Trace t;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    long pid;
    double when;
    if (!(s >> pid >> when)) continue;
    std::string rest;
    std::getline(s, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.empty() || rest[0] == '<' || rest[0] == '-' || rest[0] == '+') continue;
    std::string name = rest.substr(0, rest.find('('));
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

inline Traced traced(bool door) {
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  std::string file = "/tmp/zolvara-bench-trace-" + std::to_string(getpid()) + (door ? "-door" : "-ref");
  std::vector<std::string> args = {"strace", "-f", "-ttt", "-o", file};
  for (const std::string& a : door ? doorArgs(l) : echoArgs(l)) args.push_back(a);
  Child c = startOnTcp(l, args, dir);
  Traced r;
  if (c.line >= 0) {
    drainQuiet(c.line, 600, 15000);
    double from = nowNs(CLOCK_REALTIME) / 1e9;
    Echo e = echoLatencies(c.line, kTracedLetters, kTracedLetters + 1);
    double to = nowNs(CLOCK_REALTIME) / 1e9;
    close(c.line);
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

inline void syscallRows() {
  if (std::system("strace -V > /dev/null 2>&1") != 0) {
    row("system calls per echoed byte", "strace not installed", "", "", "≤ 4", false);
    return;
  }
  std::fprintf(stderr, "system calls under strace...\n");
  Traced door = traced(true), reference = traced(false);
  if (door.echoed == 0 || reference.echoed == 0) {
    row("system calls per echoed byte", "no echo under strace", "", "", "≤ 4", false);
    return;
  }
  double d = double(door.trace.inWindow) / door.echoed;
  double r = double(reference.trace.inWindow) / reference.echoed;
  row("system calls per echoed byte (TCP)", format("%.2f (%s)", d, topCalls(door).c_str()),
      format("C echo: %.2f (%s)", r, topCalls(reference).c_str()), format("%.2f×", d / r), "≤ 4",
      d <= 4);
  row("opens of zOLVARA.cfg in a run", format("%ld", door.trace.configOpens), "read once: 1",
      format("%ld×", door.trace.configOpens), "1", door.trace.configOpens == 1);
}

}  // namespace bench
