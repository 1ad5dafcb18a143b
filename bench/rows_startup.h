// Exec to the first byte on the line, against exec of /bin/true.
#pragma once
#include "bench/rows_floor.h"

namespace bench {


constexpr int kStarts = 20;

inline void startUpRows() {
  std::fprintf(stderr, "start-up...\n");
  Listener l = listenLoopback();
  // The connection is handed over with its first byte: the bench wakes once, as it does for
  // the exit of /bin/true, not once for the connection and again for the byte.
  int seconds = 5;
  setsockopt(l.fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
  fs::path dir = makeDoorDir(binDir, chatConfig()), twinDir = makeTwinDir();
  std::vector<double> door, twin, echo, base, trueMs;
  // The first byte of the door, of its twin, and of the C echo that says hi on connecting.
  auto firstByte = [&](const std::vector<std::string>& argv, const fs::path& d, std::vector<double>& into) {
    int64_t start = nowNs();
    Child c = startOnTcp(l, argv, d);
    pollfd p{c.line, POLLIN, 0};
    if (c.line >= 0 && poll(&p, 1, 5000) == 1) into.push_back((nowNs() - start) / 1e6);
    stop(c);
  };
  std::vector<std::string> hi = echoArgs(l);
  hi.push_back("hi");
  std::vector<std::string> connectWrite = floorArgs();
  connectWrite.back() = std::to_string(l.port);
  for (int i = 0; i < kStarts; ++i) {
    firstByte(doorArgs(l), dir, door);
    if (!twinDir.empty()) firstByte(doorArgs(l), twinDir, twin);
    firstByte(hi, {}, echo);
    firstByte(connectWrite, {}, base);

    Exec truth{{"/bin/true"}, {}, {}};
    int64_t start = nowNs();
    pid_t t = fork();
    if (t == 0) execChild(truth);
    waitpid(t, nullptr, 0);
    trueMs.push_back((nowNs() - start) / 1e6);
  }
  close(l.fd);
  fs::remove_all(dir);
  double d = median(door), t = median(trueMs), f = median(base);
  row("exec to first byte on the line (TCP), median of 20", format("%.2f ms", d),
      format("exec of /bin/true to its exit: %.2f ms; C echo's first byte: %.2f ms", t, median(echo)),
      format("%.2f×", d / t), "≤ 1.10×", door.size() == kStarts && d / t <= 1.10);
  row("exec to first byte against the static C program, median of 20", format("%.2f ms", d),
      format("static C connect and write: %.2f ms", f), f > 0 ? format("%.2f×", d / f) : "—", "—",
      true);
  if (twinDir.empty()) return;
  fs::remove_all(twinDir);
  double w = median(twin);
  row("exec to first byte, the door linked dynamically", format("%.2f ms", w),
      format("exec of /bin/true to its exit: %.2f ms", t), format("%.2f×", w / t), "—", true);
}

}  // namespace bench
