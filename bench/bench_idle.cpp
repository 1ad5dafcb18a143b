// What a door whose chat sits idle costs the host: CPU time and wake-ups per second of wall
// time, for the door's own waits against a busy poll and against a process blocked in poll().
// The caller's line is one end of a socketpair whose other end stays silent.
//
//   bench_idle [seconds]     (default 3)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/console_attached.h"
#include "door/session/records.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "platform/clock.h"

namespace {

struct Figures {
  const char* name;
  double wallSeconds;
  double cpuSeconds;
  long wakeups;          // passes of the loop after the first, or poll() returns
  long contextSwitches;  // voluntary and involuntary
};

double monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double cpuOf(const rusage& r) {
  return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec +
         r.ru_stime.tv_usec / 1e6;
}

long switchesOf(const rusage& r) { return r.ru_nvcsw + r.ru_nivcsw; }

uint32_t ticksFor(double seconds) { return static_cast<uint32_t>(seconds * 1193182.0 / 65536.0); }

enum class Loop { kIdleChat, kPaging, kBusyPoll };

// One idle stretch of the door on the real platform. The chat's loop sleeps to the next
// minute; here the stretch's own end is the deadline. Paging also steps its bar every
// 18 ticks.
Figures runDoor(const char* name, Loop loop, double seconds) {
  session.tickMark = biosTicks();
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  double start = monotonicSeconds();
  uint32_t endTick = biosTicks() + ticksFor(seconds);
  uint32_t lastStep = biosTicks();
  long passes = 0;
  for (;;) {
    int got = pollInput();
    ++passes;
    if (got != 0 || static_cast<int32_t>(biosTicks() - endTick) >= 0) break;
    switch (loop) {
      case Loop::kIdleChat:
        idleUntil(endTick);
        break;
      case Loop::kPaging: {
        uint32_t now = biosTicks();
        if (static_cast<int32_t>(now - lastStep) >= 18) lastStep = now;
        uint32_t due = lastStep + 18;
        idleUntil(static_cast<int32_t>(due - endTick) < 0 ? due : endTick, false);
        break;
      }
      case Loop::kBusyPoll:
        break;
    }
  }
  double wall = monotonicSeconds() - start;
  getrusage(RUSAGE_SELF, &after);
  return {name, wall, cpuOf(after) - cpuOf(before), passes - 1,
          switchesOf(after) - switchesOf(before)};
}

// The floor: a process that does nothing but wait in poll() without a timeout.
Figures runBlockedPoll(int fd, double seconds) {
  double start = monotonicSeconds();
  pid_t child = fork();
  if (child == 0) {
    pollfd p{fd, POLLIN, 0};
    for (;;) poll(&p, 1, -1);
  }
  timespec pause{static_cast<time_t>(seconds),
                 static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&pause, nullptr);
  kill(child, SIGKILL);
  int status;
  rusage usage;
  wait4(child, &status, 0, &usage);
  double wall = monotonicSeconds() - start;
  return {"process blocked in poll()", wall, cpuOf(usage), 0, switchesOf(usage)};
}

void print(const Figures& f) {
  std::printf("%-34s %8.3f %12.3f %12.2f %12.2f\n", f.name, f.wallSeconds,
              1000.0 * f.cpuSeconds / f.wallSeconds, f.wakeups / f.wallSeconds,
              f.contextSwitches / f.wallSeconds);
}

double ratio(double a, double b) { return b > 0 ? a / b : 0; }

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  if (seconds <= 0) seconds = 3.0;

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    std::perror("socketpair");
    return 1;
  }
  static char spec[32];
  std::snprintf(spec, sizeof spec, "fd:%d", pair[0]);
  line.name = spec;
  line.port = 1;
  openLine();
  session.timeLeft = 1000;
  session.inactivityLeft = 1000;

  Figures idle = runDoor("door, idle chat (idleUntil)", Loop::kIdleChat, seconds);
  Figures paging = runDoor("door, paging bar (idleUntil, 18 t)", Loop::kPaging, seconds);
  Figures busy = runDoor("door, busy poll (no wait)", Loop::kBusyPoll, seconds);
  AttachedConsole console;
  bool consoleAttached = console.attach();
  Figures watched = runDoor("door, idle chat, console attached", Loop::kIdleChat, seconds);
  Figures blocked = runBlockedPoll(pair[0], seconds);

  std::printf("%-34s %8s %12s %12s %12s\n", "idle for the same wall time", "wall s",
              "cpu ms/s", "wakeups/s", "ctxsw/s");
  print(idle);
  print(paging);
  print(busy);
  if (consoleAttached) print(watched);
  else std::printf("(no console could be attached)\n");
  print(blocked);
  std::printf("\nbusy poll / idle chat: cpu %.0fx, wake-ups %.0fx\n",
              ratio(busy.cpuSeconds, idle.cpuSeconds), ratio(busy.wakeups, idle.wakeups));
  std::printf("idle chat / blocked poll(): cpu %.2fx (the child's figure includes its fork)\n",
              ratio(idle.cpuSeconds / idle.wallSeconds, blocked.cpuSeconds / blocked.wallSeconds));
  std::printf("the idle chat's one wake-up is the stretch's end; in a chat it sleeps to the next"
              " minute\n");
  std::printf("busy poll: %.0f passes/s, %.2f us cpu per pass\n", busy.wakeups / busy.wallSeconds,
              busy.wakeups > 0 ? 1e6 * busy.cpuSeconds / busy.wakeups : 0.0);

  closeLine();
  close(pair[1]);
  return 0;
}
