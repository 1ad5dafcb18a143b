// kwcomp in a door directory that others share: a co-sysop who may write it, another user's
// planted links, two compilations at once, a kwcomp killed halfway. The real program is run,
// as root and as a second real user of the machine.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <set>

#include "compiler/output.h"
#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

const std::string kScript = "[HELLO]\r\nNew.\r\nNewer.\r\n";
const std::string kScriptKwd = tableBytes({recordBytes({"HELLO"}, {0, 6})});

std::set<std::string> namesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// kwcomp started in the current directory, its output dropped.
pid_t startKwcomp() {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(ZOLVARA_BIN_DIR "/kwcomp", "kwcomp", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

struct stat statOf(const std::filesystem::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class SharedDirectory : public testing::Test {
 protected:
  void SetUp() override {
    peer_ = seconduser::get();
    if (!peer_.available) GTEST_SKIP() << peer_.why;
    // The door directory as a sysop shares it: the co-sysops' group may write it.
    ASSERT_EQ(chown(dir_.path().c_str(), 0, peer_.gid), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0770), 0);
    writeFile(dir_ / "zOLVARA.TXT", kScript);
    chmod((dir_ / "zOLVARA.TXT").c_str(), 0644);
  }
  // A link the second user plants.
  void plant(const std::filesystem::path& to, const std::filesystem::path& at) {
    ASSERT_EQ(seconduser::runAs(peer_, [&] { return symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1; }), 0);
  }
  ScratchDir dir_;
  seconduser::User peer_;
};

// A link of another user's under either name is never followed, whatever it leads to: kwcomp
// says so and stops with status 2, the file behind the link and the old database stay as they
// were, and nothing is left beside them.
TEST_F(SharedDirectory, AnotherUsersLinkIsNotFollowed) {
  for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"}) {
    SCOPED_TRACE(name);
    ScratchDir victims;
    writeFile(victims / "secret", "root's own file\n");
    chmod((victims / "secret").c_str(), 0600);
    std::filesystem::remove(dir_ / "zOLVARA.KWD");
    std::filesystem::remove(dir_ / "zOLVARA.NDX");
    plant(victims / "secret", dir_ / name);
    ProgramRun run = runKwcomp(dir_);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(std::string("cannot create ") + name + ": " +
                           (dir_ / name).filename().string() + " is a symbolic link of user " +
                           std::to_string(peer_.uid) + "'s, not followed"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readFile(victims / "secret"), "root's own file\n");
    EXPECT_EQ(namesIn(victims.path()), std::set<std::string>{"secret"});
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / name));
    EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"zOLVARA.TXT", name}));
    std::filesystem::remove(dir_ / name);
  }
}

// The script too is read only through a link of the running user's or root's: another
// user's counts as missing, and the database is not touched.
TEST_F(SharedDirectory, AnotherUsersLinkAsTheScriptCountsAsMissing) {
  ScratchDir victims;
  writeFile(victims / "secret", "[SECRET]\r\nroot's own words\r\n");
  chmod((victims / "secret").c_str(), 0600);
  std::filesystem::remove(dir_ / "zOLVARA.TXT");
  plant(victims / "secret", dir_ / "zOLVARA.TXT");
  ProgramRun run = runKwcomp(dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("File [zOLVARA.TXT] not found!\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("is a symbolic link of user " + std::to_string(peer_.uid) + "'s, not followed"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"zOLVARA.TXT"});
}

// Root's own link is followed; one that leads on through another user's link is not.
TEST_F(SharedDirectory, ALinkChainIsCheckedAtEveryHop) {
  ScratchDir store;
  chmod(store.path().c_str(), 0777);
  writeFile(store / "secret", "root's own file\n");
  plant(store / "secret", store / "peer-link");
  std::filesystem::create_symlink(store / "peer-link", dir_ / "zOLVARA.KWD");
  ProgramRun run = runKwcomp(dir_);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("peer-link is a symbolic link of user " + std::to_string(peer_.uid)), std::string::npos)
      << run.err;
  EXPECT_EQ(readFile(store / "secret"), "root's own file\n");

  std::filesystem::remove(dir_ / "zOLVARA.KWD");
  std::filesystem::create_symlink(store / "secret", dir_ / "zOLVARA.KWD");
  run = runKwcomp(dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(sameBytes(readFile(store / "secret"), kScriptKwd));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "zOLVARA.KWD"));
}

// A co-sysop's compilation keeps the group the doors read the files through, and their mode.
TEST_F(SharedDirectory, ACoSysopKeepsTheGroupAndTheMode) {
  for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"}) {
    writeFile(dir_ / name, "old");
    ASSERT_EQ(chown((dir_ / name).c_str(), 0, peer_.gid), 0);
    ASSERT_EQ(chmod((dir_ / name).c_str(), 0660), 0);
  }
  ProgramRun run = runKwcomp(dir_, {}, &peer_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "zOLVARA.TXT: 1 group, 1 keyword, 2 replies; 0 warnings\n");
  EXPECT_TRUE(sameBytes(readFile(dir_ / "zOLVARA.KWD"), kScriptKwd));
  EXPECT_EQ(readFile(dir_ / "zOLVARA.NDX"), "New.\r\nNewer.\r\n");
  for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"}) {
    struct stat st = statOf(dir_ / name);
    EXPECT_EQ(st.st_uid, peer_.uid) << name;
    EXPECT_EQ(st.st_gid, peer_.gid) << name;
    EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
  }
  EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX"}));
}

// When the co-sysop cannot give the new files the old group, or their old owner could no
// longer read them, nothing is replaced and stderr says why.
TEST_F(SharedDirectory, ACoSysopWhoCannotKeepTheDoorsReadingReplacesNothing) {
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string said;
  };
  const Case cases[] = {
      {"GroupTheCoSysopIsNoMemberOf", 0, 0, 0666, "cannot be given the group root of the old one"},
      {"OwnerOutsideTheGroup", 54321, peer_.gid, 0660, "its owner, user 54321, could not read the new file"},
      {"FileTheCoSysopMayNotWrite", 0, peer_.gid, 0640, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_ / "zOLVARA.KWD", "old table");
    writeFile(dir_ / "zOLVARA.NDX", "old responses");
    for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"}) {
      ASSERT_EQ(chown((dir_ / name).c_str(), c.owner, c.group), 0);
      ASSERT_EQ(chmod((dir_ / name).c_str(), c.mode), 0);
    }
    ProgramRun run = runKwcomp(dir_, {}, &peer_);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("kwcomp: cannot create zOLVARA.KWD: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir_ / "zOLVARA.KWD"), "old table");
    EXPECT_EQ(readFile(dir_ / "zOLVARA.NDX"), "old responses");
    EXPECT_EQ(statOf(dir_ / "zOLVARA.KWD").st_uid, c.owner);
    EXPECT_EQ(namesIn(dir_.path()), (std::set<std::string>{"zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX"}));
  }
}

// What a kwcomp killed halfway left (SIGKILL gives it no chance to clear up) is removed by the
// next one; a file of another user's under such a name is not.
TEST_F(SharedDirectory, AKilledCompilationsTemporariesAreClearedByTheNext) {
  writeFile(dir_ / "zOLVARA.KWD", "old table");
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(99);
    DatabaseFile kwd, ndx;
    if (!openDatabaseFile(kwd, kKwdName) || !openDatabaseFile(ndx, kNdxName)) _exit(99);
    writeDatabaseFile(kwd, "half a table", 12);
    raise(SIGKILL);
    _exit(98);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(namesIn(dir_.path()).size(), 4u) << "the killed run left its two temporaries";
  ASSERT_EQ(seconduser::runAs(peer_, [&] {
              return writeFile(dir_ / "zOLVARA.NDX.peer01", "another user's"), 0;
            }), 0);

  ProgramRun run = runKwcomp(dir_);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(sameBytes(readFile(dir_ / "zOLVARA.KWD"), kScriptKwd));
  EXPECT_EQ(namesIn(dir_.path()),
            (std::set<std::string>{"zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX", "zOLVARA.NDX.peer01"}));
}

// While another compilation holds the directory, kwcomp says so and waits; it compiles the
// script as it is once the other is done.
TEST_F(SharedDirectory, ACompilationWaitsForTheOneBefore) {
  int held = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    execl(ZOLVARA_BIN_DIR "/kwcomp", "kwcomp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string said;
  char buffer[256];
  while (said.find('\n') == std::string::npos) {
    ssize_t n = read(err[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, n);
  }
  EXPECT_EQ(said, "kwcomp: another compilation holds the lock on this directory; waiting up to 30 s\n");
  EXPECT_EQ(namesIn(dir_.path()), std::set<std::string>{"zOLVARA.TXT"});
  writeFile(dir_ / "zOLVARA.TXT", "[B]\r\nafter the wait\r\n");
  close(held);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(readFile(dir_ / "zOLVARA.NDX"), "after the wait\r\n");
}

// Two compilations started at once, the script changed between them: the database is always
// one run's table with that same run's responses.
TEST(TwoCompilations, NeverMixTheirFiles) {
  auto script = [](char tag, int length) {
    std::string s;
    for (int g = 0; g < 200; ++g) {
      s += "[" + std::string(1, tag) + std::to_string(g) + "]\r\n";
      for (int j = 0; j < 10; ++j) s += std::string(length, tag) + "\r\n";
    }
    return s;
  };
  ScratchDir dir;
  Compiled a = compileScript(dir, script('a', 100));
  Compiled b = compileScript(dir, script('b', 200));
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(b.result, 0);
  writeFile(dir / "b.TXT", script('b', 200));
  for (int round = 0; round < 20; ++round) {
    writeFile(dir / "a.TXT", script('a', 100));
    std::filesystem::rename(dir / "a.TXT", dir / "zOLVARA.TXT");
    pid_t first = startKwcomp();
    std::filesystem::copy_file(dir / "b.TXT", dir / "next.TXT", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(dir / "next.TXT", dir / "zOLVARA.TXT");
    pid_t second = startKwcomp();
    int s1 = 0, s2 = 0;
    waitpid(first, &s1, 0);
    waitpid(second, &s2, 0);
    ASSERT_TRUE(WIFEXITED(s1) && WEXITSTATUS(s1) == 0 && WIFEXITED(s2) && WEXITSTATUS(s2) == 0);
    std::string kwd = readFile(dir / "zOLVARA.KWD");
    std::string ndx = readFile(dir / "zOLVARA.NDX");
    bool pairA = kwd == a.kwd && ndx == a.ndx;
    bool pairB = kwd == b.kwd && ndx == b.ndx;
    ASSERT_TRUE(pairA || pairB) << "round " << round << ": a table of " << (kwd == a.kwd ? "a" : "b")
                                << " with responses of " << (ndx == a.ndx ? "a" : "b");
  }
}

}  // namespace
