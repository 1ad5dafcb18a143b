// Raw mode for the attach client. The handlers only restore the terminal and re-raise, so the
// shell the sysop returns to is always usable.
#include "console/clientterm.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/writeall.h"

namespace {

// Puts the terminal into raw mode on the alternate screen and gives it back at exit, on an ending
// signal or on a job-control stop. Normal calls and signal handlers share one static state, whose
// flags say whether the terminal is held and whether a redraw is owed.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?7l";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

struct ClientTerm {
  volatile sig_atomic_t taken;
  volatile sig_atomic_t redraw;
  volatile sig_atomic_t stopped;  // given back for a stop; taken again at SIGCONT
  bool atexitDone;
  termios saved, raw;
};
ClientTerm ct;

void giveBackNow() {
  if (!ct.taken) return;
  ct.taken = 0;
  int saved = errno;
  writeAll(1, kLeave, sizeof kLeave - 1);
  tcsetattr(0, TCSADRAIN, &ct.saved);
  errno = saved;
}

void onEnding(int sig) {
  giveBackNow();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // The signal is blocked while its own handler runs, so without this the raise would stay pending
  // and the default action would not end the process here.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached only if the raise did not kill; SIGTERM (15) would give status 143.
  _exit(128 + sig);
}

void onStop(int) {
  int saved = errno;
  if (ct.taken) {
    giveBackNow();
    // Set only when the terminal was held, so a later SIGCONT does not force raw mode on a
    // terminal already given back.
    ct.stopped = 1;
  }
  // SIGSTOP cannot be caught, so the process halts here until SIGCONT.
  raise(SIGSTOP);
  errno = saved;
}

void onContinue(int) {
  int saved = errno;
  if (ct.stopped) {
    ct.stopped = 0;
    tcsetattr(0, TCSADRAIN, &ct.raw);
    writeAll(1, kEnter, sizeof kEnter - 1);
    ct.taken = 1;
  }
  ct.redraw = 1;
  errno = saved;
}

void onResize(int) { ct.redraw = 1; }

void install(int sig, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

bool clientTermTake() {
  // A second call must not read the raw settings into saved, or the restore would bring back raw
  // mode.
  if (ct.taken) return true;
  if (!isatty(0) || !isatty(1) || tcgetattr(0, &ct.saved) != 0) return false;
  ct.raw = ct.saved;
  cfmakeraw(&ct.raw);
  ct.raw.c_cc[VMIN] = 1;
  ct.raw.c_cc[VTIME] = 0;
  if (!ct.atexitDone) {
    std::atexit(clientTermGiveBack);
    ct.atexitDone = true;
  }
  for (int sig : kEnding) install(sig, onEnding);
  install(SIGTSTP, onStop);
  install(SIGCONT, onContinue);
  install(SIGWINCH, onResize);
  if (tcsetattr(0, TCSADRAIN, &ct.raw) != 0) return false;
  writeAll(1, kEnter, sizeof kEnter - 1);
  ct.taken = 1;
  ct.redraw = 1;
  return true;
}

void clientTermGiveBack() { giveBackNow(); }

bool clientTermRedrawDue() {
  if (!ct.redraw) return false;
  ct.redraw = 0;
  return true;
}

bool clientTermSize(int* columns, int* rows) {
  winsize ws{};
  // A terminal may report 0 by 0; that counts as unknown, and the outputs stay untouched.
  if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}
