// Every signal that would end or stop the door. A hang-up or a request to end is noted for the
// door's next poll and wakes its waits, with a deadline in case the door is stuck; every other
// ending signal gives the sysop's terminal back first and then ends the door as it would have
// without a handler; the job-control stops give the terminal back for the time of the stop.
#include "platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "base/gathered.h"
#include "platform/line.h"
#include "platform/posix/terminal/posixconsole.h"

namespace {

// A door that has not ended this long after a hang-up or SIGTERM is stuck (a caller's side that
// takes no byte, say): it ends from the handler, terminal restored, within the second.
constexpr int kEndDeadlineMs = 750;

// Ending by default, asynchronous: the terminal is given back, then the default action ends the
// door. SIGXFSZ is left to the log, which ignores it; SIGPIPE to the line.
constexpr int kEndingByDefault[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
                                    SIGPWR,  SIGSTKFLT, SIGIO};
// Faults of the program itself: the terminal is given back and the fault taken as before (the
// default core dump, or a sanitizer's report). The first four come again by themselves when
// the faulting instruction runs again.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
constexpr int kRepeating[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kStops[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct SignalState {
  bool installed;
  volatile sig_atomic_t alarmTaken; // SIGALRM has the deadline's handler
  int wake[2];                      // the self-pipe: readable after every handled signal
  volatile sig_atomic_t endStatus;  // 0, or the status the door must end with
};

GATHERED SignalState state = {false, 0, {-1, -1}, 0};

// What each signal did before the door took it, as the kernel handed it back when the door
// took it. Zero at start, and only the entries of signals taken are ever written: the three
// that every door takes sit with the state every door writes, the rest (taken only with a
// terminal) apart, so that a door without one never writes their pages.
GATHERED struct sigaction earlierAlways[3];
struct sigaction earlierOthers[NSIG];

struct sigaction& earlierOf(int sig) {
  switch (sig) {
    case SIGHUP: return earlierAlways[0];
    case SIGINT: return earlierAlways[1];
    case SIGTERM: return earlierAlways[2];
    default: return earlierOthers[sig];
  }
}

void takeWithInfo(int sig, void (*handler)(int, siginfo_t*, void*));
bool wasIgnored(int sig);
void onAlarm(int sig, siginfo_t* info, void* context);

void wakeDoor() {
  int saved = errno;
  char byte = 0;
  if (state.wake[1] >= 0 && write(state.wake[1], &byte, 1) < 0) {
    // Full: the door has not looked yet, one byte is as good as many.
  }
  errno = saved;
}

// Without a terminal to give back, an outside SIGALRM ends the door by default as the handler
// would: the deadline's handler is taken only when a deadline is armed (sigaction is
// async-signal-safe).
void armDeadline() {
  if (!state.alarmTaken) {
    state.alarmTaken = 1;
    takeWithInfo(SIGALRM, onAlarm);
  }
  itimerval timer{};
  timer.it_value.tv_sec = kEndDeadlineMs / 1000;
  timer.it_value.tv_usec = (kEndDeadlineMs % 1000) * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void requestEnd(int status) {
  if (!state.endStatus) {
    state.endStatus = status;
    armDeadline();
  }
  wakeDoor();
}

// The line is marked gone too, so that the output path ends the door as well and a write that
// waits for a caller who takes nothing gives up.
void onHangUp(int) {
  lineDeviceHangUp();
  requestEnd(3);
}

// A signal the BBS had ignored that came between taking it and putting the ignoring back: the
// earlier action is known by then (the kernel fills it in before sigaction returns), so it is
// dropped as it would have been.
void onEndRequest(int sig) {
  if (!wasIgnored(sig)) requestEnd(128 + sig);
}

bool repeatsByItself(int sig, const siginfo_t* info) {
  if (!info || info->si_code <= 0) return false;  // sent by a process, not raised by the CPU
  for (int f : kRepeating)
    if (f == sig) return true;
  return false;
}

// Gives the terminal back, then lets the signal do what it did before the door took it.
void onEnding(int sig, siginfo_t* info, void*) {
  if (wasIgnored(sig)) return;  // came while it was being put back, as for onEndRequest
  terminalGiveBack();
  sigaction(sig, &earlierOf(sig), nullptr);
  // Every other signal is sent again; it arrives once this handler returns.
  if (!repeatsByItself(sig, info)) raise(sig);
}

// The deadline after a request to end, or a SIGALRM from outside (which ends by default).
void onAlarm(int sig, siginfo_t* info, void* context) {
  if (state.endStatus) {
    terminalGiveBack();
    _exit(state.endStatus);
  }
  onEnding(sig, info, context);
}

void onStop(int sig) {
  if (wasIgnored(sig)) return;  // came while it was being put back, as for onEndRequest
  terminalOnStop(sig);
  wakeDoor();
}

void onContinue(int sig) {
  terminalOnContinue(sig);
  wakeDoor();
}

void onResize(int sig) {
  terminalOnResize(sig);
  wakeDoor();
}

void take(int sig, void (*handler)(int), int flags, const int* masked, int maskedCount) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < maskedCount; ++i) sigaddset(&sa.sa_mask, masked[i]);
  sa.sa_flags = flags;
  sigaction(sig, &sa, &earlierOf(sig));
}

void takeWithInfo(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa{};
  sa.sa_sigaction = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;
  sigaction(sig, &sa, &earlierOf(sig));
}

bool wasIgnored(int sig) {
  const struct sigaction& then = earlierOf(sig);
  return !(then.sa_flags & SA_SIGINFO) && then.sa_handler == SIG_IGN;
}

// A signal the BBS set to be ignored (nohup, a background job's SIGINT) stays ignored. The
// handler is set and the earlier action learnt in one call; the rare ignored one is then put
// back, and one that came meanwhile is dropped by the handler.
void keepIgnored(int sig) {
  if (wasIgnored(sig)) sigaction(sig, &earlierOf(sig), nullptr);
}

void takeUnlessIgnored(int sig, void (*handler)(int, siginfo_t*, void*)) {
  takeWithInfo(sig, handler);
  keepIgnored(sig);
}

}  // namespace

void signalsInstall() {
  if (state.installed) return;
  state.installed = true;
  if (pipe2(state.wake, O_NONBLOCK | O_CLOEXEC) != 0) state.wake[0] = state.wake[1] = -1;
  // Never SA_RESTART for these: a wait in poll() must come back to look at the request.
  // SIGHUP is taken even when ignored: a door that outlives its caller's hang-up holds the node.
  take(SIGHUP, onHangUp, 0, nullptr, 0);
  constexpr int kEndRequests[] = {SIGTERM, SIGINT};
  for (int sig : kEndRequests) {
    take(sig, onEndRequest, 0, nullptr, 0);
    keepIgnored(sig);
  }
  // These handlers only give the sysop's terminal back, or take it again: the one the door
  // can take is its standard input and output, and without a terminal there these signals do
  // by their default action what they would do with the handler.
  if (!terminalOnStandardIo()) return;
  for (int sig : kEndingByDefault) takeUnlessIgnored(sig, onEnding);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) takeUnlessIgnored(sig, onEnding);
  for (int sig : kFaults) takeUnlessIgnored(sig, onEnding);
  state.alarmTaken = 1;
  takeWithInfo(SIGALRM, onAlarm);
  // The continue must wait until the stop handler has decided whether to stop at all.
  constexpr int kContinue[] = {SIGCONT};
  for (int sig : kStops) {
    take(sig, onStop, SA_RESTART, kContinue, 1);
    keepIgnored(sig);
  }
  take(SIGCONT, onContinue, SA_RESTART, nullptr, 0);
  take(SIGWINCH, onResize, SA_RESTART, nullptr, 0);
}

int signalEndStatus() { return state.endStatus; }

int signalWakeFd() { return state.wake[0]; }

void signalWakeDrain() {
  char bytes[64];
  if (state.wake[0] < 0) return;
  while (read(state.wake[0], bytes, sizeof bytes) > 0) {
  }
}
