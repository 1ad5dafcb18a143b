// The page alert: the sysop's command, started through the shell when a page begins. Texts from
// the drop file travel only as environment values, never through the shell's parser, so a
// caller's name cannot run anything. Everything is built into fixed buffers at start-up; the
// page itself only forks. A middle process starts the command and ends at once, so the door
// reaps it right away and never waits for the command or leaves a zombie behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/pagealert.h"

extern char** environ;

namespace {

constexpr int kCommandSize = 512;
constexpr int kValueSize = 160;
constexpr int kMaxEnv = 256;  // inherited entries kept, the rest are dropped

struct PageAlert {
  bool ready;
  char command[kCommandSize];
  char node[kValueSize], caller[kValueSize], city[kValueSize], bbs[kValueSize];
  char* argv[4];
  char* envp[kMaxEnv + 5];
};

PageAlert alert;

void setVar(char* out, const char* name, const char* value) {
  std::snprintf(out, kValueSize, "%s=%s", name, value ? value : "");
}

// Our four replace any of the same name the BBS passed down.
bool ours(const char* entry) { return std::strncmp(entry, "ZOLVARA_", 8) == 0; }

[[noreturn]] void runCommand() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  setsid();  // not in the caller's session: a hang-up there does not reach it
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
  }
  // The caller's line and the console sockets stay with the door.
  long max = sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) close(fd);
  execve("/bin/sh", alert.argv, alert.envp);
  _exit(127);
}

}  // namespace

bool pageAlertPrepare(const char* command, const PageAlertInfo& info) {
  if (alert.ready) alert.ready = false;  // never written in a door without an alert command
  if (!command || !*command || std::strlen(command) >= sizeof alert.command) return false;
  std::strcpy(alert.command, command);
  char number[16];
  std::snprintf(number, sizeof number, "%d", info.node);
  setVar(alert.node, "ZOLVARA_NODE", number);
  setVar(alert.caller, "ZOLVARA_CALLER", info.caller);
  setVar(alert.city, "ZOLVARA_CITY", info.city);
  setVar(alert.bbs, "ZOLVARA_BBS", info.bbs);
  alert.argv[0] = const_cast<char*>("sh");
  alert.argv[1] = const_cast<char*>("-c");
  alert.argv[2] = alert.command;
  alert.argv[3] = nullptr;
  int n = 0;
  for (char** e = environ; e && *e && n < kMaxEnv; ++e)
    if (!ours(*e)) alert.envp[n++] = *e;
  alert.envp[n++] = alert.node;
  alert.envp[n++] = alert.caller;
  alert.envp[n++] = alert.city;
  alert.envp[n++] = alert.bbs;
  alert.envp[n] = nullptr;
  alert.ready = true;
  return true;
}

int pageAlertStart() {
  if (!alert.ready) return -1;
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t middle = fork();
  if (middle < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (middle == 0) {
    close(report[0]);
    pid_t command = fork();
    if (command == 0) runCommand();
    int id = command;
    if (write(report[1], &id, sizeof id) < 0) _exit(1);
    _exit(0);
  }
  close(report[1]);
  int id = -1;
  ssize_t got;
  do got = read(report[0], &id, sizeof id);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got != static_cast<ssize_t>(sizeof id)) id = -1;
  int status;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return id;
}
