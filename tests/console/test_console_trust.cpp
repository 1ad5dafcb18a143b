// What `zOLVARA --console` trusts: a nodes/ folder of its own user or root that nobody else may
// write, and in it only servers run by the folder's owner or root. Another local user plants a
// folder or a server; the sysop's console attaches to neither and sends them nothing. A door
// that takes no connection holds no console up, and a console waits for a door yet to come.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "console/client.h"
#include "console/nodedir.h"
#include "console/server.h"
#include "platform/screen.h"
#include "tests/posix/shell.h"
#include "tests/support/second_user.h"

namespace {

namespace fs = std::filesystem;

// A door directory with the real program in it, open to everyone as a careless one is.
struct DoorDir {
  fs::path path;
  DoorDir() {
    char pattern[] = "/tmp/zolvara-trust-XXXXXX";
    if (!mkdtemp(pattern)) return;
    path = pattern;
    chmod(pattern, 0777);
    fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / "zOLVARA", path / "zOLVARA");
  }
  ~DoorDir() {
    if (!path.empty()) fs::remove_all(path);
  }
  // The console's words and status; a console that hangs is ended after 20 s (status 124).
  std::string console(const std::string& args) const {
    return commandOutput("cd " + path.string() + " && timeout 20 ./zOLVARA --console " + args +
                         " 2>&1; echo status=$?");
  }
};

// A listening socket bound at path, listening with the given backlog; -1 on failure.
int listenAt(const std::string& path, int backlog) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) return -1;
  return fd;
}

// A server of another user's: it binds, says 'R' on ready, then reports what reached it until
// the test is done: 'N' no connection, 'E' connections that sent nothing, 'H' bytes.
struct PlantedServer {
  pid_t pid = -1;
  int result = -1;
  int stop = -1;  // closed by the test when it is done
  void start(const seconduser::User& user, const std::string& socketPath) {
    int p[2], s[2];
    if (pipe(p) != 0 || pipe(s) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(p[0]);
      close(s[1]);
      if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(125);
      std::string path = socketPath;
      fs::path folder = fs::path(path).parent_path();
      mkdir(folder.c_str(), 0700);  // planted: the other user's own folder, where it is missing
      int fd = listenAt(path, 8);
      char verdict = fd < 0 ? 'F' : 'R';
      if (write(p[1], &verdict, 1) != 1 || fd < 0) _exit(1);
      verdict = 'N';
      for (;;) {
        pollfd q[2] = {{fd, POLLIN, 0}, {s[0], POLLIN, 0}};
        if (poll(q, 2, 30000) <= 0) break;
        // What came before the end is counted first.
        int c = q[0].revents ? accept4(fd, nullptr, nullptr, SOCK_NONBLOCK) : -1;
        if (c < 0) {
          if (q[1].revents) break;
          continue;
        }
        pollfd r{c, POLLIN, 0};
        char b;
        bool bytes = poll(&r, 1, 1000) > 0 && recv(c, &b, 1, 0) == 1;
        verdict = bytes ? 'H' : (verdict == 'H' ? 'H' : 'E');
        close(c);
      }
      if (write(p[1], &verdict, 1) != 1) _exit(1);
      _exit(0);
    }
    close(p[1]);
    close(s[0]);
    result = p[0];
    stop = s[1];
  }
  char next() {
    char c = 0;
    pollfd q{result, POLLIN, 0};
    if (poll(&q, 1, 20000) > 0 && read(result, &c, 1) != 1) c = 0;
    return c;
  }
  char verdict() {
    close(stop);
    stop = -1;
    char c = next();
    waitpid(pid, nullptr, 0);
    pid = -1;
    return c;
  }
  ~PlantedServer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (result >= 0) close(result);
    if (stop >= 0) close(stop);
  }
};

// A nodes/ folder that another user made in a door directory others may write, or that others
// may write itself, is not the door's: the console lists nothing from it, attaches to nothing
// and says why. The door's user's folder in a door directory only root may write is used.
TEST(ConsoleTrust, APlantedOrOpenFolderIsNeverUsed) {
  seconduser::User user = seconduser::get();
  if (!user.available) GTEST_SKIP() << user.why;
  struct {
    const char* what;
    bool planted;  // made by the other user; otherwise root's own, mode 0777
  } cases[] = {{"planted by another user", true}, {"root's, writable by everyone", false}};
  for (const auto& c : cases) {
    DoorDir door;
    ASSERT_FALSE(door.path.empty());
    std::string socketPath = (door.path / "nodes" / "node1.sock").string();
    PlantedServer server;
    if (!c.planted) {
      ASSERT_EQ(mkdir((door.path / "nodes").c_str(), 0777), 0);
      ASSERT_EQ(chmod((door.path / "nodes").c_str(), 0777), 0);
    }
    server.start(user, socketPath);
    ASSERT_EQ(server.next(), 'R') << c.what;
    for (const char* args : {"--list", "1", "", "--wait"}) {
      std::string out = door.console(args);
      EXPECT_NE(out.find("is not trusted: it must belong to you or to root and be writable by nobody else"),
                std::string::npos)
          << c.what << ", --console " << args << ": " << out;
      EXPECT_NE(out.find("status=1\n"), std::string::npos) << c.what << ", --console " << args << ": " << out;
    }
    EXPECT_EQ(server.verdict(), 'N') << c.what << ": the planted server was reached";
  }
}

// A socket in the door's own folder that another user's process listens on (moved there) is
// connected to only to read its credentials: it gets no hello and no key, and the console says so.
TEST(ConsoleTrust, AServerOfAnotherUserGetsNothing) {
  seconduser::User user = seconduser::get();
  if (!user.available) GTEST_SKIP() << user.why;
  DoorDir door;
  ASSERT_FALSE(door.path.empty());
  ASSERT_EQ(mkdir((door.path / "nodes").c_str(), 0700), 0);
  char pattern[] = "/tmp/zolvara-peer-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  ASSERT_EQ(chown(pattern, user.uid, user.gid), 0);
  std::string own = std::string(pattern) + "/s.sock";
  PlantedServer server;
  server.start(user, own);
  ASSERT_EQ(server.next(), 'R');
  ASSERT_EQ(rename(own.c_str(), (door.path / "nodes" / "node1.sock").c_str()), 0);
  std::string attach = door.console("1");
  EXPECT_NE(attach.find("not served by the folder's owner or root"), std::string::npos) << attach;
  EXPECT_NE(attach.find("status=1\n"), std::string::npos) << attach;
  std::string list = door.console("--list");
  EXPECT_NE(list.find("not served by the folder's owner or root"), std::string::npos) << list;
  EXPECT_EQ(server.verdict(), 'E') << "N: never connected (no credentials read), H: it got bytes";
  fs::remove_all(pattern);
}

// A door whose backlog is full answers no connect: the console gives up on it in time, and a
// new door of that node takes the next socket instead of waiting for it.
TEST(ConsoleTrust, AFullBacklogHoldsNobodyUp) {
  DoorDir door;
  ASSERT_FALSE(door.path.empty());
  ASSERT_EQ(chmod(door.path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((door.path / "nodes").c_str(), 0700), 0);
  int stuck = listenAt((door.path / "nodes" / "node1.sock").string(), 0);
  ASSERT_GE(stuck, 0);
  int filled = 0;
  for (int i = 0; i < 64; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (door.path / "nodes" / "node1.sock").c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      break;
    }
    ++filled;  // held open until the test ends
  }
  ASSERT_GT(filled, 0);
  std::string list = door.console("--list");
  EXPECT_NE(list.find("No node is running."), std::string::npos) << list;
  EXPECT_NE(list.find("status=1\n"), std::string::npos) << list;
  std::string attach = door.console("1");
  EXPECT_NE(attach.find("status=1\n"), std::string::npos) << attach;
  // A door starting at that node: the live but stuck socket is kept, the door takes node1-2.
  int minutes = 10, answering = 1;
  screenReset();
  ASSERT_TRUE(consoleServerStart({1, "Dennis Ruiz", "", "", {minutes, answering}},
                                 (door.path.string() + "/").c_str(), ""));
  EXPECT_TRUE(fs::exists(door.path / "nodes" / "node1-2.sock"));
  consoleServerStop();
  close(stuck);
}

// --wait says that it waits at once, also while no door has made nodes/ yet.
TEST(ConsoleTrust, WaitSaysSoBeforeAnyDoorRan) {
  DoorDir door;
  ASSERT_FALSE(door.path.empty());
  ASSERT_EQ(chmod(door.path.c_str(), 0755), 0);
  std::string out = commandOutput("cd " + door.path.string() +
                                  " && timeout 2 ./zOLVARA --console --wait 2>&1; echo status=$?");
  EXPECT_EQ(out, "Waiting for a page (Ctrl-C ends the wait)...\nstatus=124\n");
}

}  // namespace

namespace {

// The guides' set-up: root's door directory that only root may write, and in it the BBS user's
// nodes/ (here the second user's): root's console uses it and talks to the door there.
TEST(ConsoleTrust, TheDoorUsersFolderInRootsDirectoryIsUsed) {
  seconduser::User user = seconduser::get();
  if (!user.available) GTEST_SKIP() << user.why;
  DoorDir door;
  ASSERT_FALSE(door.path.empty());
  ASSERT_EQ(chmod(door.path.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((door.path / "nodes").c_str(), 0700), 0);
  ASSERT_EQ(chown((door.path / "nodes").c_str(), user.uid, user.gid), 0);
  PlantedServer server;
  server.start(user, (door.path / "nodes" / "node1.sock").string());
  ASSERT_EQ(server.next(), 'R');
  std::string out = door.console("--list");
  EXPECT_EQ(out.find("is not trusted"), std::string::npos) << out;
  EXPECT_EQ(server.verdict(), 'H') << "the console said its hello";
}

}  // namespace
