// Every figure of the door that the host or the caller notices, each measured side by side
// with a reference process in the same run, printed as one markdown table with ratios.
// bench/run.sh builds everything and starts it:
//
//   bench_table BIN_DIR REF_DIR [GROUP...]
//     BIN_DIR holds zOLVARA, kwcomp and the sample database; REF_DIR the reference programs and
//     the bench's allocation counter; GROUPs pick rows (echo, syscalls, allocations, typing,
//     pacing, startup, idle, memory, paging, kwcomp), all by default
//
// The door runs as its own process on a loopback TCP connection or a pty, headless (no
// console); pacing and typing run in this process on the real platform. Loopback only; every
// loop is bounded, and every child dies with the bench.
#include <sys/utsname.h>

#include "bench/rows_allocations.h"
#include "bench/rows_console.h"
#include "bench/rows_echo.h"
#include "bench/rows_floor.h"
#include "bench/rows_idle.h"
#include "bench/rows_kwcomp.h"
#include "bench/rows_pacing.h"
#include "bench/rows_startup.h"
#include "bench/rows_syscalls.h"

using namespace bench;

namespace {

double loadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_table BIN_DIR REF_DIR [GROUP...]\n");
    return 64;
  }
  binDir = fs::absolute(argv[1]);
  refDir = fs::absolute(argv[2]);
  signal(SIGPIPE, SIG_IGN);
  alarm(600);  // a run that hangs ends by itself
  double loadBefore = loadAverage();
  int64_t start = nowNs();

  // Every group by default, or those named after the directories.
  const std::pair<const char*, void (*)()> groups[] = {
      {"echo", echoRows},
      {"syscalls", [] { syscallRows(); startCallsRow(); }},
      {"allocations", allocationRows},
      {"typing", typingRows}, {"pacing", pacingRows},    {"startup", startUpRows},
      {"idle", [] { idleRow(1); idleRow(32); }},         {"memory", memoryRows},
      {"paging", pagingRow},
      {"kwcomp", kwcompRow},
      {"console", consoleRows}};
  for (const auto& [name, run] : groups) {
    bool wanted = argc == 3;
    for (int i = 3; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], name) == 0;
    if (wanted) run();
  }

  utsname u{};
  uname(&u);
  std::printf("zOLVARA side by side with reference processes: %ld CPUs, load average %.2f before"
              " and %.2f after, %.0f s, %s %s\n\n",
              sysconf(_SC_NPROCESSORS_ONLN), loadBefore, loadAverage(), (nowNs() - start) / 1e9,
              u.sysname, u.release);
  std::printf("| Figure | door | reference | ratio | goal | met |\n|---|---|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.door.c_str(),
                r.reference.c_str(), r.ratio.c_str(), r.goal.c_str(), r.met.c_str());
  return 0;
}
