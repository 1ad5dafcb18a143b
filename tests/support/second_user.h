// A second real user of the machine, for what another local user can do to the door: plant a
// link, own a file, connect to a console. Made once with useradd when the tests run as root;
// elsewhere the tests that need one skip with the reason.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace seconduser {

constexpr char kName[] = "zolvara-peer";

struct User {
  bool available = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string why;  // why there is none
};

// The user, made when missing. Test programs run side by side: the lock keeps two useradd
// runs from racing over the same name.
inline User get() {
  User user;
  if (geteuid() != 0) {
    user.why = "needs root to make and become a second user";
    return user;
  }
  int lock = open("/tmp/zolvara-useradd.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock >= 0) flock(lock, LOCK_EX);
  if (!getpwnam(kName)) {
    std::string command = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                          kName + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) user.why = "useradd failed";
  }
  if (lock >= 0) close(lock);
  const passwd* entry = getpwnam(kName);
  if (!entry) {
    if (user.why.empty()) user.why = "no second user after useradd";
    return user;
  }
  user.available = true;
  user.uid = entry->pw_uid;
  user.gid = entry->pw_gid;
  return user;
}

// Runs body in a child process that is that user alone (no supplementary groups), and gives
// back the child's exit status, or 128 + the signal that ended it.
inline int runAs(const User& user, const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(125);
    _exit(body());
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace seconduser
