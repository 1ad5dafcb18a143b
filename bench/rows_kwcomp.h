// kwcomp on the largest legal script, against the C compile floor (bench/ref/kwcomp.c: the
// script read once, each file written in one write, put on the disk and renamed) in the same
// directory and the same run, taking turns; and the reads and writes each makes, under strace.
#pragma once
#include "bench/largest_script.h"
#include "bench/table.h"

namespace bench {

// One run of a program in dir, exec to exit, in milliseconds; -1 when it failed.
inline double runMs(const std::vector<std::string>& argv, const fs::path& dir) {
  Exec e(argv, dir, {});
  int64_t start = nowNs();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    execChild(e);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = (nowNs() - start) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// "N reads, M writes" of one run under strace, or why there is no count.
inline std::string readsAndWrites(const std::vector<std::string>& argv, const fs::path& dir) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) return "no strace";
  fs::path log = dir / "strace.log";
  std::vector<std::string> traced = {"strace", "-f", "-qq", "-e", "trace=read,write,pread64,pwrite64",
                                     "-o", log.string()};
  traced.insert(traced.end(), argv.begin(), argv.end());
  if (runMs(traced, dir) < 0) return "failed under strace";
  std::ifstream in(log);
  int reads = 0, writes = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("read(") != std::string::npos) ++reads;
    if (line.find("write(") != std::string::npos) ++writes;
  }
  fs::remove(log);
  return format("%d reads, %d writes", reads, writes);
}

inline void kwcompRow() {
  std::fprintf(stderr, "kwcomp...\n");
  char pattern[] = "/tmp/zolvara-bench-kwcomp-XXXXXX";
  if (!mkdtemp(pattern)) return;
  fs::path dir = pattern;
  std::string script = largestScript();
  std::ofstream(dir / "zOLVARA.TXT", std::ios::binary) << script;
  const std::vector<std::string> kwcomp = {(binDir / "kwcomp").string()};
  const std::vector<std::string> floor = {ref("ref_kwcomp")};
  constexpr int kRuns = 40;
  std::vector<double> compile, reference;
  bool ok = true;
  // Taking turns, each first in half the rounds: a disk that is slower now and then weighs on
  // both alike.
  for (int i = 0; i < kRuns; ++i) {
    double c = 0, f = 0;
    if (i % 2 == 0) {
      c = runMs(kwcomp, dir);
      f = runMs(floor, dir);
    } else {
      f = runMs(floor, dir);
      c = runMs(kwcomp, dir);
    }
    ok = ok && c > 0 && f > 0;
    compile.push_back(c);
    reference.push_back(f);
  }
  std::string kwcompCalls = readsAndWrites(kwcomp, dir);
  std::string floorCalls = readsAndWrites(floor, dir);
  fs::remove_all(dir);
  double c = *std::min_element(compile.begin(), compile.end());
  double f = *std::min_element(reference.begin(), reference.end());
  row(format("kwcomp on the largest script (%zu KB), best of %d", script.size() / 1024, kRuns),
      format("%.2f ms (median %.2f); %s", c, median(compile), kwcompCalls.c_str()),
      format("C compile floor: %.2f ms (median %.2f); %s", f, median(reference), floorCalls.c_str()),
      format("%.2f×", c / f), "≤ 1.15×", ok && c / f <= 1.15);
}

}  // namespace bench
