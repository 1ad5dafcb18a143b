// The sysop's terminal as the local console: raw mode while the door runs, the local screen
// drawn there on every refresh, and the terminal given back on every way out (normal end,
// fatal exit, every ending signal, and for the time of a stop from job control).
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/gathered.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/posix/terminal/posixconsole.h"
#include "platform/posix/writeall.h"
#include "platform/posix/terminal/screendraw.h"
#include "platform/screen.h"
#include "platform/signals.h"

namespace {

// Alternate screen so the sysop's shell screen comes back afterwards; no autowrap, so the
// bottom-right cell can be drawn without scrolling the terminal.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// Under a flood of input the door never waits, so the polling path redraws this often.
constexpr uint64_t kRefreshEveryNs = 150000000;

struct TerminalState {
  volatile sig_atomic_t attached;
  volatile sig_atomic_t redrawAll;       // set by SIGWINCH, SIGCONT and modes taken again
  volatile sig_atomic_t takeAtContinue;  // given back for a stop: taken again at SIGCONT
  bool inputLost;
  bool atexitInstalled;
  int onStandardIo;  // 0 not looked at yet, 1 standard input and output are a terminal, -1 not
  termios saved;
  termios raw;  // as the terminal reported it back once set
  uint64_t lastRefreshNs;
};

GATHERED TerminalState term;
// Apart from the state, as the buffer it is drawn into: a door without a terminal never
// writes either.
TerminalView view;
char drawBuffer[kDrawBufferSize];

constexpr int kInFd = 0;
constexpr int kOutFd = 1;

// Only async-signal-safe calls: this also runs inside the signal handlers.
void giveBack() {
  if (!term.attached) return;
  term.attached = 0;
  int saved = errno;
  writeAll(kOutFd, kLeave, sizeof kLeave - 1);
  tcsetattr(kInFd, TCSADRAIN, &term.saved);
  errno = saved;
}

void takeAgain() {
  tcsetattr(kInFd, TCSADRAIN, &term.raw);
  writeAll(kOutFd, kEnter, sizeof kEnter - 1);
  term.attached = 1;
  term.redrawAll = 1;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Another program on the same terminal (a second door that ended, a shell) changed its modes:
// raw mode again, the screen again, and at the end what that program left is given back.
void takeModesAgain() {
  termios now;
  if (tcgetattr(kInFd, &now) != 0 || sameModes(now, term.raw)) return;
  // The ending and stop handlers give back what is saved: never a half-copied one.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  term.saved = now;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  tcsetattr(kInFd, TCSANOW, &term.raw);
  writeAll(kOutFd, kEnter, sizeof kEnter - 1);
  term.redrawAll = 1;
}

void detachAtExit() { consoleDetachTerminal(); }

}  // namespace

bool terminalOnStandardIo() {
  if (term.onStandardIo == 0) term.onStandardIo = isatty(kInFd) && isatty(kOutFd) ? 1 : -1;
  return term.onStandardIo > 0;
}

void consoleAttachTerminal() {
  if (term.attached) return;
  if (!terminalOnStandardIo()) return;
  // The caller's own terminal is never taken as the sysop's screen.
  if (lineDeviceUsesStdout()) return;
  if (tcgetattr(kInFd, &term.saved) != 0) return;
  term.raw = term.saved;
  cfmakeraw(&term.raw);
  // Reads return at once with what is there: the door polls, it never blocks on a key.
  term.raw.c_cc[VMIN] = 0;
  term.raw.c_cc[VTIME] = 0;
  if (!term.atexitInstalled) {
    std::atexit(detachAtExit);
    term.atexitInstalled = true;
  }
  signalsInstall();
  if (tcsetattr(kInFd, TCSADRAIN, &term.raw) != 0) return;
  termios set;
  if (tcgetattr(kInFd, &set) == 0) term.raw = set;
  term.inputLost = false;
  term.redrawAll = 0;
  term.takeAtContinue = 0;
  keyboardReset();
  writeAll(kOutFd, kEnter, sizeof kEnter - 1);
  viewInvalidate(&view, localScreen);
  term.attached = 1;
  consoleRefresh();
}

void consoleDetachTerminal() {
  bool was = term.attached;
  giveBack();
  term.takeAtContinue = 0;
  if (!was) return;
  term.redrawAll = 0;
  // Kept while the screen was raw: fatal messages stay readable below the shell's prompt.
  heldOutputFlush(kOutFd);
}

int consoleInputFd() { return terminalInputFd(); }

bool terminalAttached() { return term.attached != 0; }

int terminalInputFd() { return term.attached && !term.inputLost ? kInFd : -1; }

void terminalInputLost() { term.inputLost = true; }

void terminalGiveBack() { giveBack(); }

// A stop from job control hands the terminal back first; the continue takes it again.
void terminalOnStop(int) {
  int saved = errno;
  if (term.attached) {
    giveBack();
    term.takeAtContinue = 1;
  }
  // SIGCONT is held while this runs: one sent while the terminal was given back came last,
  // and stopping now would use it up and stay stopped.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  if (!sigismember(&pending, SIGCONT)) raise(SIGSTOP);
  errno = saved;
}

void terminalOnContinue(int) {
  int saved = errno;
  if (term.takeAtContinue) {
    term.takeAtContinue = 0;
    takeAgain();
  } else if (term.attached) {
    // Stopped from outside: the shell may have reset the modes meanwhile.
    tcsetattr(kInFd, TCSADRAIN, &term.raw);
    term.redrawAll = 1;
  }
  errno = saved;
}

void terminalOnResize(int) { term.redrawAll = 1; }

void consoleRefreshIfDue(uint64_t nowNs) {
  if (nowNs - term.lastRefreshNs >= kRefreshEveryNs) consoleRefresh();
}

void consoleRefresh() {
  term.lastRefreshNs = monotonicNs();
  if (!term.attached) return;
  takeModesAgain();
  if (term.redrawAll) {
    term.redrawAll = 0;
    viewInvalidate(&view, localScreen);
  }
  size_t n = drawScreen(&view, &localScreen, drawBuffer);
  if (n) writeAll(kOutFd, drawBuffer, n);
}
