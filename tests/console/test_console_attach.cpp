// The door run the way a Linux BBS runs it: the caller on a pseudo-terminal as standard input
// and output, a COM1 drop file, no terminal for the sysop. The sysop attaches with
// `zOLVARA --console` in tmux panes, answers the page, chats, hands over, changes the time and
// detaches; a second console watches; `--console --wait` catches a page among three doors.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/posix/shell.h"
#include "tests/posix/tmux_door.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

using filebytes::readFile;

// What a waiting console wrote when it took a page: the bell first, then the door's screen.
void expectBellBeforeScreen(const std::string& out) {
  size_t bell = out.find('\a');
  ASSERT_NE(bell, std::string::npos) << "no bell";
  EXPECT_LT(bell, out.find("\x1b[?1049h")) << "the bell rings before the screen is taken";
}

bool waitFor(const std::function<bool()>& done, int seconds = 15) {
  return tmuxdoor::waitUntil(done, seconds, 50);
}

using tmuxdoor::lines;

// One door with its caller: the pty's master side is the caller's modem.
class Door {
 public:
  Door(const fs::path& dir, const std::vector<std::string>& args) {
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(slave, 0);
      dup2(slave, 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      for (int fd = 3; fd < 1024; ++fd) close(fd);
      if (chdir(dir.c_str()) != 0) _exit(120);
      std::vector<char*> argv;
      std::string self = "./zOLVARA";
      argv.push_back(self.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    close(slave);
    reader_ = std::thread([this] {
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (stop_) break;
        if (r <= 0) continue;
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) break;  // the door closed its side
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Door() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  void type(const std::string& bytes) {
    if (write(master_, bytes.data(), bytes.size()) < 0) ADD_FAILURE() << "caller cannot type";
  }
  // The exit status, or -1 while it runs.
  int status() {
    if (pid_ <= 0) return exit_;
    int s;
    if (waitpid(pid_, &s, WNOHANG) == pid_) {
      exit_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      pid_ = 0;
    }
    return pid_ > 0 ? -1 : exit_;
  }
  bool started() const { return master_ >= 0 && pid_ > 0; }
  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int exit_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
};

class ConsoleAttach : public tmuxdoor::TmuxDoor {
 protected:
  void SetUp() override {
    if (std::system("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    ASSERT_NO_FATAL_FAILURE(copyDoorDirectory("/tmp/zolvara-attach-XXXXXX"));
    ASSERT_TRUE(fs::exists(dir / "zOLVARA"));
    config(60);
    std::ofstream(dir / "DORINFO1.DEF") << kLineDropFile;
    useServer("zolvara-attach");
  }
  void config(int pageLength) {
    std::ofstream(dir / "zOLVARA.cfg") << "zOLVARAPageLength = " << pageLength
                                       << "\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\nzOLVARAPageSound = NO\n"
                                       << "PageAlert = \"echo ALERT-OUTPUT; env > alert.env\"\n";
  }
  // A console in its own tmux session; what it prints at the end stays in the pane, also after
  // a Ctrl-C (the shell outlives it).
  void console(const std::string& name, const std::string& args) {
    std::string start = tmux + " new-session -d -s " + name + " -x 80 -y 25 \"sleep 0.3; cd " + dir.string() +
                        " && trap true INT && stty -g > stty-before." + name + " && ./zOLVARA --console " + args +
                        "; echo CONSOLE-EXIT=\\$?; stty -g > stty-after." + name + "; sleep 60\" \\; " +
                        "set-option -t " + name + " status off";
    ASSERT_EQ(std::system(start.c_str()), 0);
  }
  // The terminal's modes after the console ended, as they were before it started.
  void expectModesRestored(const std::string& name) {
    ASSERT_TRUE(waitFor([&] { return !readFile(dir / ("stty-after." + name)).empty(); })) << name;
    EXPECT_EQ(readFile(dir / ("stty-after." + name)), readFile(dir / ("stty-before." + name))) << name;
    EXPECT_EQ(commandOutput(tmux + " display -p -t " + name + " '#{alternate_on} #{cursor_flag}'"), "0 1\n");
  }
  bool paneShows(const std::string& name, const std::string& text, int seconds = 15) {
    return waitFor([&] { return pane(name).find(text) != std::string::npos; }, seconds);
  }
  // The console program in a pane: the pane's shell's one child.
  std::string clientPid(const std::string& name) {
    std::string shell = commandOutput(tmux + " display -p -t " + name + " '#{pane_pid}'");
    while (!shell.empty() && shell.back() == '\n') shell.pop_back();
    std::string children = readFile("/proc/" + shell + "/task/" + shell + "/children");
    return children.substr(0, children.find(' '));
  }
  int socketCount() {
    int n = 0;
    if (fs::exists(dir / "nodes"))
      for (const auto& e : fs::directory_iterator(dir / "nodes"))
        if (e.path().extension() == ".sock") ++n;
    return n;
  }
};

// The command line of the console, and what it says without a running door.
TEST(ConsoleCommand, WordsAndAnswers) {
  fs::path dir = freshTempDir("zolvara-command");
  ASSERT_FALSE(dir.empty());
  fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / "zOLVARA", dir / "zOLVARA");
  struct {
    const char* args;
    const char* out;
    int status;
  } cases[] = {
      {"", "No node is running.\n", 1},
      {"3", "No node is running.\n", 1},
      {"x", "", 64},
      {"-1", "", 64},
      {"1 2", "", 64},
      {"--wiat", "", 64},
  };
  for (const auto& c : cases) {
    std::string out = commandOutput("cd " + dir.string() + " && ./zOLVARA --console " + c.args +
                                    " 2>/dev/null; echo \"status=$?\"");
    EXPECT_EQ(out, std::string(c.out) + "status=" + std::to_string(c.status) + "\n") << c.args;
  }
  EXPECT_FALSE(fs::exists(dir / "nodes")) << "only a door makes the folder";
  fs::remove_all(dir);
}

constexpr char kPageHint[] = "Press C to chat with user";
constexpr char kHelpLine[] = " [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining";

TEST_F(ConsoleAttach, SysopAnswersChatsHandsOverAndDetaches) {
  Door door(dir, {"DORINFO1.DEF"});
  ASSERT_TRUE(door.started());
  ASSERT_TRUE(waitFor([&] { return socketCount() == 1; })) << "no console socket";

  console("one", "");
  ASSERT_TRUE(paneShows("one", kPageHint)) << pane("one");
  console("two", "1");
  ASSERT_TRUE(paneShows("two", kPageHint)) << pane("two");

  keys("one", "C");
  ASSERT_TRUE(paneShows("one", kHelpLine)) << pane("one");
  keys("one", "'this is the sysop' Enter");
  ASSERT_TRUE(waitFor([&] { return log().find("SysOp Marta: this is the sysop\n") != std::string::npos; }))
      << log();
  // Both consoles show the same screen: the chat with both status lines.
  ASSERT_TRUE(paneShows("two", "this is the sysop")) << pane("two");
  ASSERT_TRUE(waitFor([&] { return pane("one") == pane("two"); })) << pane("one") << "\n---\n" << pane("two");
  std::vector<std::string> rows = lines(pane("one"));
  ASSERT_GE(rows.size(), 25u) << pane("one");
  EXPECT_EQ(rows[23].rfind(" Dennis Ruiz", 0), 0u) << pane("one");
  EXPECT_NE(rows[23].find("Security: 050"), std::string::npos) << pane("one");
  EXPECT_EQ(rows[24], kHelpLine);

  // The second console's keys count as well: ALT-C hands the chat to the bot.
  keys("two", "M-c");
  ASSERT_TRUE(waitFor([&] { return log().find("* Chat control returned to zOLVARA *") != std::string::npos; }))
      << log();
  keys("one", "Up");
  ASSERT_TRUE(waitFor([&] { return door.received().find("061 min") != std::string::npos; }));
  ASSERT_TRUE(paneShows("one", "061 min")) << pane("one");

  // Killing a console changes nothing for the chat, and it gives its terminal back.
  std::string two = clientPid("two");
  ASSERT_FALSE(two.empty());
  ASSERT_EQ(kill(std::stoi(two), SIGTERM), 0);
  ASSERT_TRUE(paneShows("two", "CONSOLE-EXIT=143")) << pane("two");
  expectModesRestored("two");
  commandOutput(tmux + " kill-session -t two");
  keys("one", "Up");
  ASSERT_TRUE(waitFor([&] { return door.received().find("062 min") != std::string::npos; }));

  keys("one", "C-]");
  ASSERT_TRUE(paneShows("one", "CONSOLE-EXIT=0")) << pane("one");
  EXPECT_NE(pane("one").find("Detached from node 1; the chat goes on."), std::string::npos) << pane("one");
  expectModesRestored("one");
  EXPECT_EQ(door.status(), -1) << "the door runs on after the console detached";

  // The page alert ran with the node and the caller in its environment, its output nowhere.
  ASSERT_TRUE(waitFor([&] { return readFile(dir / "alert.env").find("ZOLVARA_BBS=") != std::string::npos; }));
  std::string env = readFile(dir / "alert.env");
  EXPECT_NE(env.find("ZOLVARA_NODE=1\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZOLVARA_CALLER=Dennis Ruiz\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZOLVARA_CITY=Tidewater, Va\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZOLVARA_BBS=Lantern Cove BBS\n"), std::string::npos) << env;

  // The caller got the chat, never the sysop's status lines, the page hint or the alert's output.
  std::string caller = door.received();
  EXPECT_EQ(caller.find("ALERT-OUTPUT"), std::string::npos);
  EXPECT_NE(caller.find("Paging SysOp, wait"), std::string::npos);
  EXPECT_NE(caller.find("this is the sysop"), std::string::npos);
  EXPECT_EQ(caller.find("Press C to chat"), std::string::npos);
  EXPECT_EQ(caller.find("Toggle SysOp/zOLVARA Chat"), std::string::npos);
  EXPECT_EQ(caller.find("Security: 050"), std::string::npos);

  // The caller's ESC ends the chat; an attached console says so and gives the terminal back,
  // and the socket goes with the door.
  console("three", "1");
  ASSERT_TRUE(paneShows("three", kHelpLine)) << pane("three");
  door.type("\x1b");
  ASSERT_TRUE(waitFor([&] { return door.status() == 0; })) << door.status();
  EXPECT_EQ(socketCount(), 0);
  ASSERT_TRUE(paneShows("three", "CONSOLE-EXIT=0")) << pane("three");
  EXPECT_NE(pane("three").find("Node 1: the door has ended: the chat was ended."), std::string::npos)
      << pane("three");
  expectModesRestored("three");
}

// What the caller gets does not depend on where the sysop's console is: the same session with
// the console attached over the socket and with the door on the sysop's own terminal (the
// caller then on TCP), compared byte for byte. The two doors start within one second, so that
// the bot's greeting comes from the same random start; only the page bar's length depends on
// when C is pressed, so its cells are left out.
std::string withoutPageBar(const std::string& bytes) {
  std::string out;
  for (char c : bytes)
    if (static_cast<uint8_t>(c) != 0xDB) out += c;
  return out;
}

TEST_F(ConsoleAttach, CallerGetsTheSameBytesAsWithATerminalConsole) {
  const std::string line = "this is the sysop";
  const fs::path other = dir / "terminal";
  fs::create_directory(other);
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), other / entry.path().filename());
  auto logOf = [](const fs::path& d) { return readFile(d / "zOLVARA.LOG"); };
  // C, a line of the sysop's, and the caller's bytes up to the line's echo and its new line.
  auto session = [&](const std::string& name, const fs::path& d, const std::function<std::string()>& received) {
    keys(name, "C");
    EXPECT_TRUE(paneShows(name, kHelpLine)) << pane(name);
    keys(name, "'" + line + "' Enter");
    EXPECT_TRUE(waitFor([&] { return logOf(d).find("SysOp Marta: " + line) != std::string::npos; })) << logOf(d);
    waitFor([&] { return received().find(line + "\x1b[") != std::string::npos; }, 5);
    std::string got = received();
    return withoutPageBar(got.substr(0, got.find(line + "\x1b[") + line.size()));
  };

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

  // Just after a second begins, both doors.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000L - now.tv_nsec + 20000000L));
  time_t before = time(nullptr);
  std::string start = tmux + " new-session -d -s local -x 80 -y 25 \"cd " + other.string() +
                      " && ./zOLVARA --line=tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                      " DORINFO1.DEF; echo DOOR-EXIT=\\$?; sleep 60\" \\; set-option -t local status off";
  ASSERT_EQ(std::system(start.c_str()), 0);
  Door door(dir, {"DORINFO1.DEF"});
  ASSERT_TRUE(door.started());

  pollfd p{listener, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 15000), 0);
  int caller = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(caller, 0);
  // Both doors have taken their random start once they talk to their callers.
  ASSERT_TRUE(waitFor([&] { return !door.received().empty(); }));
  const bool sameSecond = time(nullptr) == before;
  std::string local;
  auto receivedLocal = [&] {
    char buf[4096];
    for (;;) {
      pollfd q{caller, POLLIN, 0};
      if (poll(&q, 1, 0) <= 0) break;
      ssize_t n = read(caller, buf, sizeof buf);
      if (n <= 0) break;
      local.append(buf, static_cast<size_t>(n));
    }
    return local;
  };

  ASSERT_TRUE(waitFor([&] { return socketCount() == 1; }));
  console("con", "");
  ASSERT_TRUE(paneShows("con", kPageHint)) << pane("con");
  ASSERT_TRUE(paneShows("local", kPageHint)) << pane("local");
  // The door on a terminal of its own (the tmux pane) serves its console socket as well: the
  // terminal it took may be one nobody watches.
  ASSERT_TRUE(waitFor([&] { return fs::exists(other / "nodes" / "node1.sock"); }));
  std::string listed = commandOutput("cd " + other.string() + " && ./zOLVARA --console --list");
  EXPECT_NE(listed.find("   1  Dennis Ruiz"), std::string::npos) << listed;
  std::string remote = session("con", dir, [&] { return door.received(); });
  std::string onTerminal = session("local", other, receivedLocal);

  door.type("\x1b");
  EXPECT_TRUE(waitFor([&] { return door.status() == 0; }));
  ASSERT_EQ(write(caller, "\x1b", 1), 1);
  EXPECT_TRUE(paneShows("local", "DOOR-EXIT=0")) << pane("local");
  close(caller);

  ASSERT_NE(remote.find("Paging SysOp, wait"), std::string::npos) << remote;
  ASSERT_NE(remote.find(line), std::string::npos) << remote;
  if (!sameSecond) GTEST_SKIP() << "the doors may have started in different seconds";
  EXPECT_EQ(remote, onTerminal);
}

TEST_F(ConsoleAttach, ListsTheNodesAndWaitsForAPage) {
  // Two doors whose page ends at once: the bot answers them.
  config(1);
  Door first(dir, {"DORINFO1.DEF"});
  Door second(dir, {"--node=2", "DORINFO1.DEF"});
  ASSERT_TRUE(waitFor([&] { return socketCount() == 2; })) << socketCount();
  ASSERT_TRUE(waitFor([&] {
    std::string l = commandOutput("cd " + dir.string() + " && ./zOLVARA --console");
    size_t a = l.find("bot answering");
    return a != std::string::npos && l.find("bot answering", a + 1) != std::string::npos;
  })) << commandOutput("cd " + dir.string() + " && ./zOLVARA --console");
  std::vector<std::string> listing = lines(commandOutput("cd " + dir.string() + " && ./zOLVARA --console"));
  ASSERT_EQ(listing.size(), 3u);
  EXPECT_EQ(listing[0], "Node  Caller                         State            Left  Running since");
  EXPECT_EQ(listing[1].substr(0, 58), "   1  Dennis Ruiz                    bot answering      60");
  EXPECT_EQ(listing[2].substr(0, 58), "   2  Dennis Ruiz                    bot answering      60");
  for (const std::string& row : listing) EXPECT_LE(row.size(), 80u) << "fits 80 columns: " << row;

  console("wait", "--wait");
  ASSERT_TRUE(paneShows("wait", "Waiting for a page")) << pane("wait");
  // It blocks: over a second of two idle doors it does not wake (a minute's change of the time
  // left may wake it once).
  std::string client = clientPid("wait");
  auto switches = [&] {
    std::string status = readFile("/proc/" + client + "/status");
    size_t at = status.find("voluntary_ctxt_switches:");
    return at == std::string::npos ? -1L : std::stol(status.substr(at + 24));
  };
  long before = switches();
  ASSERT_GE(before, 0) << "no client process " << client;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(switches() - before, 1) << "the waiting console wakes up while nothing happens";
  commandOutput(tmux + " pipe-pane -o -t wait 'cat >> " + (dir / "wait.out").string() + "'");
  // The third door pages for a long time.
  config(60);
  Door third(dir, {"--node=3", "DORINFO1.DEF"});
  ASSERT_TRUE(paneShows("wait", kPageHint)) << pane("wait");
  expectBellBeforeScreen(readFile(dir / "wait.out"));
  // Attached to the paging door: C answers it there, not in the other two.
  keys("wait", "C");
  ASSERT_TRUE(paneShows("wait", kHelpLine)) << pane("wait");
  keys("wait", "C-]");
  ASSERT_TRUE(paneShows("wait", "Detached from node 3; the chat goes on.")) << pane("wait");
  // Back to waiting; Ctrl-C ends it.
  ASSERT_TRUE(waitFor([&] {
    std::string p = pane("wait");
    return p.find("Waiting for a page", p.find("Detached from node 3")) != std::string::npos;
  })) << pane("wait");
  keys("wait", "C-c");
  ASSERT_TRUE(paneShows("wait", "CONSOLE-EXIT=130")) << pane("wait");
  std::string l = commandOutput("cd " + dir.string() + " && ./zOLVARA --console");
  EXPECT_NE(l.find("sysop answering"), std::string::npos) << l;
  EXPECT_EQ(first.status(), -1);
  EXPECT_EQ(second.status(), -1);
  EXPECT_EQ(third.status(), -1);
  // A door ended by a signal takes its socket along.
  second.signal(SIGTERM);
  ASSERT_TRUE(waitFor([&] { return second.status() != -1; }));
  EXPECT_TRUE(waitFor([&] { return socketCount() == 2; })) << socketCount();
  EXPECT_FALSE(fs::exists(dir / "nodes" / "node2.sock"));
}

// Two doors page at once: --wait takes one, Ctrl-] leaves it, the other comes next, and after
// that neither again for this page. A third door that pages is the next one taken.
TEST_F(ConsoleAttach, WaitTakesNoDoorAgainThatWasLeftWhilePaging) {
  Door first(dir, {"DORINFO1.DEF"});
  Door second(dir, {"--node=2", "DORINFO1.DEF"});
  ASSERT_TRUE(waitFor([&] { return socketCount() == 2; })) << socketCount();
  console("wait", "--wait");
  // Everything the console writes, also what the door's screen hides (the pane's shell waits a
  // moment before the console starts).
  commandOutput(tmux + " pipe-pane -o -t wait 'cat >> " + (dir / "wait.out").string() + "'");
  auto stream = [&] { return readFile(dir / "wait.out"); };
  // The node of the n-th detach (1-based), once it is there; 0 when it does not come.
  auto detachedFrom = [&](int n) {
    int node = 0;
    waitFor([&] {
      std::string out = stream();
      size_t at = std::string::npos;
      for (int i = 0; i < n; ++i) {
        at = out.find("Detached from node ", at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return false;
      }
      node = out[at + 19] - '0';
      return true;
    });
    return node;
  };
  auto attachedAgain = [&](int afterDetaches) {
    return waitFor([&] {
      std::string out = stream();
      size_t at = 0;
      for (int i = 0; i < afterDetaches; ++i) at = out.find("Detached from node ", at) + 1;
      return out.find("\x1b[?1049h", at) != std::string::npos;
    });
  };
  ASSERT_TRUE(paneShows("wait", kPageHint)) << pane("wait");
  keys("wait", "C-]");
  int one = detachedFrom(1);
  ASSERT_TRUE(one == 1 || one == 2) << stream();
  ASSERT_TRUE(attachedAgain(1)) << "the other paging door comes next";
  ASSERT_TRUE(paneShows("wait", kPageHint)) << pane("wait");
  keys("wait", "C-]");
  int two = detachedFrom(2);
  EXPECT_EQ(one + two, 3) << "each paging door taken once: " << one << " then " << two;
  // Neither again for this page: a third door that pages is the next one taken.
  Door third(dir, {"--node=3", "DORINFO1.DEF"});
  ASSERT_TRUE(attachedAgain(2)) << stream();
  ASSERT_TRUE(paneShows("wait", kPageHint)) << pane("wait");
  keys("wait", "C-]");
  EXPECT_EQ(detachedFrom(3), 3) << stream();
  keys("wait", "C-c");
  ASSERT_TRUE(paneShows("wait", "CONSOLE-EXIT=130")) << pane("wait");
}

// A door ends and another takes its name while --wait still holds the old one's link: the
// console is stopped while door A ends and door B's socket comes, so that it learns of B's
// socket (and finds the name still watched) before it reads A's end. B's page must still ring.
TEST_F(ConsoleAttach, WaitTakesADoorThatReplacedOneUnderTheSameName) {
  config(1);  // A's page ends at once: the bot answers, nothing for --wait to take
  Door a(dir, {"DORINFO1.DEF"});
  ASSERT_TRUE(waitFor([&] {
    return commandOutput("cd " + dir.string() + " && ./zOLVARA --console --list").find("bot answering") !=
           std::string::npos;
  }));
  console("wait", "--wait");
  commandOutput(tmux + " pipe-pane -o -t wait 'cat >> " + (dir / "wait.out").string() + "'");
  ASSERT_TRUE(paneShows("wait", "Waiting for a page")) << pane("wait");
  // The console blocks in its one wait over the folder and A's link (two descriptors).
  std::string client;
  ASSERT_TRUE(waitFor([&] {
    client = clientPid("wait");
    std::istringstream call(readFile("/proc/" + client + "/syscall"));
    long number = -1;
    std::string fds, nfds;
    call >> number >> fds >> nfds;
    return (number == SYS_poll || number == SYS_ppoll) && nfds == "0x2";
  })) << "the console does not wait on A: " << readFile("/proc/" + client + "/syscall");
  struct Stopped {
    pid_t pid;
    ~Stopped() { kill(pid, SIGCONT); }  // also when an assertion below fails
  } stopped{std::stoi(client)};
  ASSERT_EQ(kill(stopped.pid, SIGSTOP), 0);
  ASSERT_TRUE(waitFor([&] {
    std::string stat = readFile("/proc/" + client + "/stat");
    return stat.find(") T ") != std::string::npos;
  }));
  a.type("\x1b");
  ASSERT_TRUE(waitFor([&] { return a.status() == 0; })) << a.status();
  ASSERT_FALSE(fs::exists(dir / "nodes" / "node1.sock"));
  config(60);
  Door b(dir, {"DORINFO1.DEF"});
  ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "nodes" / "node1.sock"); })) << "no socket for B";
  ASSERT_EQ(kill(stopped.pid, SIGCONT), 0);

  ASSERT_TRUE(paneShows("wait", kPageHint)) << "B's page was missed: " << pane("wait");
  expectBellBeforeScreen(readFile(dir / "wait.out"));
  // Attached to B: C answers B's page, and B's caller reads the sysop.
  keys("wait", "C");
  ASSERT_TRUE(paneShows("wait", kHelpLine)) << pane("wait");
  keys("wait", "'this is the sysop' Enter");
  ASSERT_TRUE(waitFor([&] { return b.received().find("this is the sysop") != std::string::npos; }))
      << b.received();
  keys("wait", "C-]");
  ASSERT_TRUE(paneShows("wait", "Detached from node 1; the chat goes on.")) << pane("wait");
  keys("wait", "C-c");
  ASSERT_TRUE(paneShows("wait", "CONSOLE-EXIT=130")) << pane("wait");
  EXPECT_EQ(b.status(), -1);
}

TEST_F(ConsoleAttach, SaysSoWhenTheTerminalIsTooSmall) {
  Door door(dir, {"DORINFO1.DEF"});
  ASSERT_TRUE(waitFor([&] { return socketCount() == 1; }));
  std::string start = tmux + " new-session -d -s small -x 70 -y 20 \"sleep 0.3; cd " + dir.string() +
                      " && ./zOLVARA --console; echo CONSOLE-EXIT=\\$?; sleep 60\" \\; set-option -t small status off";
  ASSERT_EQ(std::system(start.c_str()), 0);
  ASSERT_TRUE(paneShows("small", "the door's screen needs 80x25")) << pane("small");
  EXPECT_NE(pane("small").find("This terminal is 70x"), std::string::npos) << pane("small");
  // Keys typed blind do not reach the door: the page goes on.
  keys("small", "C");
  // Made larger, the screen comes.
  commandOutput(tmux + " resize-window -t small -x 80 -y 25");
  ASSERT_TRUE(paneShows("small", kPageHint)) << pane("small");
  EXPECT_EQ(door.received().find("Chat control"), std::string::npos);
  EXPECT_EQ(pane("small").find(kHelpLine), std::string::npos) << pane("small");
  keys("small", "C-]");
  ASSERT_TRUE(paneShows("small", "CONSOLE-EXIT=0")) << pane("small");
}

}  // namespace
