// Heap allocations once the door is up, with a counter preloaded into its dynamically linked
// twin.
#pragma once
#include "bench/table.h"

namespace bench {


// Two counters, each preloaded into the door's dynamically linked twin: the bench's own
// (REF_DIR/alloccount.so) is read while the door runs, so it counts exactly from the chat
// screen to the last answer; the project's (lib/liballoccount.so) counts from the door's first
// wait to its exit and writes the count then.
constexpr int kAnsweredLines = 10;

inline uint64_t liveAllocations(const fs::path& counter) {
  uint64_t counts[2] = {0, 0};  // allocations, frees
  std::ifstream in(counter, std::ios::binary);
  in.read(reinterpret_cast<char*>(counts), sizeof counts);
  return counts[0];
}

struct Allocs {
  double perLine = -1;  // live counter: per answered line, chat screen up
  long afterWait = -1;  // project counter: first wait to exit
};

inline Allocs countAllocations(bool door, bool live) {
  fs::path counterLib = live ? fs::path(ref("alloccount.so")) : binDir / ".." / "lib" / "liballoccount.so";
  Allocs a;
  if (!fs::exists(counterLib)) return a;
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  fs::path program = binDir / "dynamic" / "zOLVARA";
  if (door && fs::exists(program)) copyFile(program, dir / "zOLVARA");
  fs::path counter = "/tmp/zolvara-bench-allocs-" + std::to_string(getpid()) + (door ? "-door" : "-ref");
  fs::remove(counter);
  std::vector<std::string> env = {
      (live ? "ALLOC_COUNT_FILE=" : "ZOLVARA_ALLOC_COUNT=") + counter.string(),
      "LD_PRELOAD=" + fs::canonical(counterLib).string()};
  Child c = startOnTcp(l, door ? doorArgs(l) : echoArgs(l), dir, env);
  if (c.line >= 0) {
    drainQuiet(c.line, 400, 10000);
    uint64_t before = live ? liveAllocations(counter) : 0;
    for (int i = 0; i < kAnsweredLines; ++i) {
      const char text[] = "hello, how are you today?\r";
      if (write(c.line, text, sizeof text - 1) < 0) break;
      drainQuiet(c.line, 200, 5000);
    }
    if (live) {
      a.perLine = double(liveAllocations(counter) - before) / kAnsweredLines;
    } else {
      // ESC alone ends the chat; the echo ends when its line closes.
      if (door && write(c.line, "\x1b", 1) == 1) drainQuiet(c.line, 1500, 10000);
      close(c.line);
      c.line = -1;
      for (int i = 0; i < 50; ++i, sleepMs(100)) {
        if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
          c.pid = -1;
          break;
        }
      }
      std::ifstream in(counter);
      if (!(in >> a.afterWait)) a.afterWait = -1;
    }
  }
  stop(c);
  close(l.fd);
  fs::remove(counter);
  if (door) fs::remove_all(dir);
  return a;
}

inline void allocationRows() {
  std::fprintf(stderr, "heap allocations...\n");
  Allocs door = countAllocations(true, true), reference = countAllocations(false, true);
  row("heap allocations per answered line, chat screen up (10 lines)",
      door.perLine < 0 ? std::string("not counted") : format("%.1f", door.perLine),
      format("C echo: %.1f", reference.perLine), door.perLine == 0 ? "=" : "—", "0",
      door.perLine == 0);
  door = countAllocations(true, false);
  reference = countAllocations(false, false);
  if (door.afterWait >= 0 || reference.afterWait >= 0)
    row("heap allocations from the first wait to the exit (same chat, farewell, exit)",
        door.afterWait < 0 ? std::string("not counted") : format("%ld", door.afterWait),
        format("C echo: %ld", reference.afterWait), door.afterWait == 0 ? "=" : "—", "0",
        door.afterWait == 0);
}

}  // namespace bench
