// For bench_idle: a console attached to the door over its socket, in a child process that
// reads what the door sends and sends nothing, as a sysop's idle console does.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "console/wire.h"
#include "console/nodedir.h"
#include "console/server.h"
#include "door/session/records.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"

struct AttachedConsole {
  pid_t child = -1;
  char dir[64] = "";

  // False when no socket could be served or attached.
  bool attach() {
    std::snprintf(dir, sizeof dir, "/tmp/zolvara-bench-XXXXXX");
    if (!mkdtemp(dir)) return false;
    std::strcat(dir, "/");
    // What the door hands down with every refresh: plenty of minutes, the bot answering.
    session.timeLeft = 1000;
    chat.mode = 1;
    if (!consoleServerStart({1, "Bench Caller", "Nowhere", "Bench BBS", consoleStatus()}, dir, ""))
      return false;
    int ready[2];
    if (pipe(ready) != 0) return false;
    child = fork();
    if (child == 0) {
      close(ready[0]);
      NodeDir d;
      if (!nodeDirOpen(dir, false, nullptr, &d)) _exit(1);
      int fd = nodeConnect(d, "node1.sock");
      char hello[kWireHelloSize + 1];
      std::memcpy(hello, kWireHello, kWireHelloSize);
      hello[kWireHelloSize] = static_cast<char>(kModeAttach);
      if (fd < 0 || send(fd, hello, sizeof hello, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello)) _exit(1);
      // The status and the first screen in, then idle like a sysop's console.
      size_t got = 0, want = 2 * kWireHeaderSize + kStatusPayloadSize + kScreenPayloadSize;
      char buf[8192];
      while (got < want) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) _exit(1);
        got += static_cast<size_t>(n);
      }
      if (write(ready[1], "r", 1) != 1) _exit(1);
      while (read(fd, buf, sizeof buf) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    // The door serves the console's arrival in its own waits, as it would in a chat.
    bool attached = false;
    for (int i = 0; i < 2000 && !attached; ++i) {
      pollfd p{ready[0], POLLIN, 0};
      attached = poll(&p, 1, 0) > 0;
      if (!attached) awaitInput(biosTicks() + 1, false);
    }
    close(ready[0]);
    return attached;
  }

  ~AttachedConsole() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    consoleServerStop();
    if (dir[0]) {
      char command[128];
      std::snprintf(command, sizeof command, "rm -rf '%s'", dir);
      if (std::system(command) != 0) std::fprintf(stderr, "cannot remove %s\n", dir);
    }
  }
};
