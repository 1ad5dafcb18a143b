// A test's body run in a child process, for what holds process-wide (resource limits, a mount
// namespace): the test itself keeps its own.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// Runs body in a child process and gives back what it returned, with a note when a signal
// ended the child.
inline std::string inChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    std::string result = body();
    ssize_t ignored = write(pipeFds[1], result.data(), result.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) out += " (child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  return out;
}
