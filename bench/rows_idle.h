// What idle doors and paging cost the host, against a process blocked in poll() and a busy
// poll loop.
#pragma once
#include "bench/table.h"

namespace bench {


constexpr int kIdleMs = 3000;

struct Load {
  double cpuMsPerS = 0;
  double wakeupsPerS = 0;
};

inline Load between(const SchedSample& a, const SchedSample& b, double seconds) {
  return {(b.cpuNs - a.cpuNs) / 1e6 / seconds, (b.switches - a.switches) / seconds};
}

inline std::string loadText(const Load& l) {
  return format("%.3f ms/s CPU, %.1f wake-ups/s", l.cpuMsPerS, l.wakeupsPerS);
}

// n idle doors in the chat, measured over the same stretch as a process blocked in poll()
// and a busy poll loop, each on a silent line of its own.
inline void idleRow(int n) {
  std::fprintf(stderr, "%d idle door(s)...\n", n);
  Listener l = listenLoopback();
  fs::path dir = makeDoorDir(binDir, chatConfig());
  std::vector<Child> doors;
  for (int i = 0; i < n; ++i) doors.push_back(startOnTcp(l, doorArgs(l), dir));
  for (Child& c : doors)
    if (c.line >= 0) drainQuiet(c.line, 300, 10000);
  int silent[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, silent);
  pid_t blocked = startOnFd(silent[0], {ref("ref_blocked")});
  pid_t busy = startOnFd(silent[0], {ref("ref_busy")});
  sleepMs(300);

  std::vector<SchedSample> before;
  for (Child& c : doors) before.push_back(schedSample(c.pid));
  SchedSample blockedBefore = schedSample(blocked), busyBefore = schedSample(busy);
  int64_t start = nowNs();
  sleepMs(kIdleMs);
  double seconds = (nowNs() - start) / 1e9;
  Load sum;
  int counted = 0;
  for (size_t i = 0; i < doors.size(); ++i) {
    if (doors[i].line < 0) continue;
    Load one = between(before[i], schedSample(doors[i].pid), seconds);
    sum.cpuMsPerS += one.cpuMsPerS;
    sum.wakeupsPerS += one.wakeupsPerS;
    ++counted;
  }
  Load blockedLoad = between(blockedBefore, schedSample(blocked), seconds);
  Load busyLoad = between(busyBefore, schedSample(busy), seconds);
  for (Child& c : doors) stop(c);
  stop(blocked);
  stop(busy);
  close(silent[0]);
  close(silent[1]);
  close(l.fd);
  fs::remove_all(dir);

  Load each{counted ? sum.cpuMsPerS / counted : 0, counted ? sum.wakeupsPerS / counted : 0};
  bool met = counted == n && each.wakeupsPerS < 2 && each.cpuMsPerS < 1;
  row(n == 1 ? std::string("idle CPU and wake-ups, 1 door in the chat")
             : format("idle CPU and wake-ups, %d doors in the chat, each", n),
      loadText(each),
      "blocked in poll(): " + loadText(blockedLoad) + "; busy poll: " + loadText(busyLoad),
      format("%.5f× busy CPU", busyLoad.cpuMsPerS > 0 ? each.cpuMsPerS / busyLoad.cpuMsPerS : 0),
      "< 2 wake-ups/s each", met);
}

inline void pagingRow() {
  std::fprintf(stderr, "paging...\n");
  Listener l = listenLoopback();
  fs::path dir = makeDoorDir(binDir, "zOLVARAPageLength = 20\nzOLVARASaveLog = NO\n");
  Child c = startOnTcp(l, doorArgs(l), dir);
  const bool up = c.line >= 0;
  sleepMs(1200);
  SchedSample a = schedSample(c.pid);
  int64_t start = nowNs();
  sleepMs(kIdleMs);
  double seconds = (nowNs() - start) / 1e9;
  Load load = between(a, schedSample(c.pid), seconds);
  stop(c);
  close(l.fd);
  fs::remove_all(dir);
  const double steps = 1193182.0 / 65536.0 / 18.0;  // the bar's steps per second
  row("paging: wake-ups while the bar fills", loadText(load),
      format("bar steps: %.2f/s", steps), format("%.2f×", load.wakeupsPerS / steps),
      "≤ 2× the steps", up && load.wakeupsPerS <= 2 * steps);
}

}  // namespace bench
