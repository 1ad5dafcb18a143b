// The sysop's terminal as the local console: raw mode while the door runs, the local screen
// drawn there on every refresh, and the terminal given back on every way out (normal end,
// fatal exit, the usual ending signals, and a stop from job control).
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/line.h"
#include "platform/posix/consoleserver.h"
#include "platform/posix/posixconsole.h"
#include "platform/posix/writeall.h"
#include "platform/posix/screendraw.h"
#include "platform/screen.h"

namespace {

// Alternate screen so the sysop's shell screen comes back afterwards; no autowrap, so the
// bottom-right cell can be drawn without scrolling the terminal.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

struct TerminalState {
  volatile sig_atomic_t attached;
  volatile sig_atomic_t redrawAll;  // set by SIGWINCH and SIGCONT
  bool inputLost;
  bool atexitInstalled;
  termios saved;
  termios raw;
  struct sigaction oldEnding[kSignalCount];
  bool handledEnding[kSignalCount];
  struct sigaction oldWinch, oldCont, oldTstp;
  TerminalView view;
};

TerminalState term;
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

// Ends the process as the signal would have without the door's handler, terminal restored.
void onEndingSignal(int sig) {
  giveBack();
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void onWinch(int) { term.redrawAll = 1; }

// A stop from job control hands the terminal back first; the continue takes it again.
void onTstp(int) {
  int saved = errno;
  bool was = term.attached;
  giveBack();
  if (was) term.redrawAll = 2;  // 2: take the terminal again at SIGCONT
  raise(SIGSTOP);
  errno = saved;
}

void onCont(int) {
  int saved = errno;
  if (term.redrawAll == 2) takeAgain();
  else if (term.attached) {
    // Stopped from outside: the shell may have reset the modes meanwhile.
    tcsetattr(kInFd, TCSADRAIN, &term.raw);
    term.redrawAll = 1;
  }
  errno = saved;
}

void install(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, old);
}

void installHandlers() {
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction old{};
    sigaction(kEndingSignals[i], nullptr, &old);
    // A signal the BBS set to be ignored (nohup) stays ignored.
    term.handledEnding[i] = old.sa_handler != SIG_IGN;
    if (term.handledEnding[i]) install(kEndingSignals[i], onEndingSignal, &term.oldEnding[i]);
  }
  install(SIGWINCH, onWinch, &term.oldWinch);
  install(SIGCONT, onCont, &term.oldCont);
  install(SIGTSTP, onTstp, &term.oldTstp);
}

void removeHandlers() {
  for (int i = 0; i < kSignalCount; ++i)
    if (term.handledEnding[i]) sigaction(kEndingSignals[i], &term.oldEnding[i], nullptr);
  sigaction(SIGWINCH, &term.oldWinch, nullptr);
  sigaction(SIGCONT, &term.oldCont, nullptr);
  sigaction(SIGTSTP, &term.oldTstp, nullptr);
}

void detachAtExit() { consoleDetachTerminal(); }

}  // namespace

void consoleAttachTerminal() {
  if (term.attached) return;
  if (!isatty(kInFd) || !isatty(kOutFd)) return;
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
  installHandlers();
  if (tcsetattr(kInFd, TCSADRAIN, &term.raw) != 0) {
    removeHandlers();
    return;
  }
  term.inputLost = false;
  term.redrawAll = 0;
  keyboardReset();
  writeAll(kOutFd, kEnter, sizeof kEnter - 1);
  viewInvalidate(&term.view, localScreen);
  term.attached = 1;
  consoleRefresh();
}

void consoleDetachTerminal() {
  bool was = term.attached;
  giveBack();
  if (!was) return;
  removeHandlers();
  term.redrawAll = 0;
  // Kept while the screen was raw: fatal messages stay readable below the shell's prompt.
  heldOutputFlush(kOutFd);
}

int consoleInputFd() { return terminalInputFd(); }

bool terminalAttached() { return term.attached != 0; }

int terminalInputFd() { return term.attached && !term.inputLost ? kInFd : -1; }

void terminalInputLost() { term.inputLost = true; }

void consoleRefresh() {
  consoleServerRefresh();
  if (!term.attached) return;
  if (term.redrawAll) {
    term.redrawAll = 0;
    viewInvalidate(&term.view, localScreen);
  }
  size_t n = drawScreen(&term.view, &localScreen, drawBuffer);
  if (n) writeAll(kOutFd, drawBuffer, n);
}
