// The real door run by root in a directory another local user may write (a co-sysop through a
// group-writable folder), who plants symbolic links under the door's names. None is followed:
// the chat is never appended to the link's target, no file of root's is typed to the caller,
// and stderr names each link. Root's own links are still followed.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/posix/door_pty.h"
#include "tests/support/second_user.h"
#include "tests/support/tempdir.h"

namespace {

using namespace doorpty;

constexpr char kSecret[] = "root's secret line\n";

class PlantedLinks : public DoorOnPty {
 protected:
  seconduser::User peer;
  fs::path victims;  // root's files elsewhere

  void SetUp() override {
    peer = seconduser::get();
    if (!peer.available) GTEST_SKIP() << peer.why;
    makeDoorDirectory();
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    victims = freshTempDir("zolvara-victims");
    ASSERT_FALSE(victims.empty());
    ASSERT_EQ(chmod(victims.c_str(), 0755), 0);
    std::string secret;
    for (int i = 0; i < 400; ++i) secret += kSecret;
    writeFile(victims / "secret", secret);
    ASSERT_EQ(chmod((victims / "secret").c_str(), 0600), 0);
    writeFile(victims / "crontab", "# root's crontab\n");
  }
  void TearDown() override {
    DoorOnPty::TearDown();
    if (!victims.empty()) fs::remove_all(victims);
  }

  // The other user replaces name in the door directory by a link to target.
  void plant(const char* name, const fs::path& target) {
    std::string at = (dir / name).string(), to = target.string();
    ASSERT_EQ(seconduser::runAs(peer, [&] {
                unlink(at.c_str());
                return symlink(to.c_str(), at.c_str()) == 0 ? 0 : 1;
              }),
              0)
        << name;
  }
  std::string refusal(const char* name) {
    return std::string(name) + " is a symbolic link of user " + std::to_string(peer.uid) +
           "'s, not followed";
  }
};

// The attack as it was made: the log to root's crontab, the response file to a file only root
// may read; and a screen of the other user's. The chat goes on without a log, with empty
// replies, on the built-in screen.
TEST_F(PlantedLinks, LogAndResponsesThroughAnotherUsersLinks) {
  plant("zOLVARA.LOG", victims / "crontab");
  plant("ZOLVARA.NDX", victims / "secret");  // the name in another letter case
  fs::remove(dir / "zOLVARA.NDX");
  writeFile(victims / "screen.ans", "a planted chat screen\r\n");
  plant("zOLVARA.ANS", victims / "screen.ans");  // the built-in screen is drawn instead
  start();
  chatAndLeave({"hello there", "how are you"});
  EXPECT_EQ(waitForExit(), 0) << screen;
  EXPECT_EQ(readFile(victims / "crontab"), "# root's crontab\n");
  EXPECT_EQ(screen.find("secret line"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("planted chat screen"), std::string::npos) << screen;
  for (const char* name : {"zOLVARA.LOG", "ZOLVARA.NDX", "zOLVARA.ANS"})
    EXPECT_NE(screen.find(refusal(name)), std::string::npos) << name << "\n" << screen;
}

struct Planted {
  const char* name;
  int status;         // the door's exit status
  bool conversation;  // the configuration was read: the conversation is logged
};

void PrintTo(const Planted& c, std::ostream* os) { *os << c.name; }

class PlantedNames : public PlantedLinks, public ::testing::WithParamInterface<Planted> {};

// Each of the door's names as another user's link to a copy of the right file counts as
// missing, just as when the file is not there.
TEST_P(PlantedNames, CountAsMissing) {
  const Planted& c = GetParam();
  fs::copy_file(dir / c.name, victims / c.name);
  ASSERT_EQ(chmod(victims.c_str(), 0755), 0);
  plant(c.name, victims / c.name);
  start();
  // Without the configuration the page lasts its default 20 steps: the sysop ends it with C.
  if (c.status == 0 && !c.conversation) type("c");
  if (c.status == 0) chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), c.status) << screen;
  EXPECT_NE(screen.find(refusal(c.name)), std::string::npos) << screen;
  if (c.status != 0) return;
  EXPECT_EQ(count("User Dennis: hello there\n"), c.conversation ? 1u : 0u) << log();
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedNames,
                         ::testing::Values(Planted{"zOLVARA.cfg", 0, false},
                                           Planted{"zOLVARA.KWD", 6, false},  // "File I/O error"
                                           Planted{"DORINFO1.DEF", 2, false}));

// Root's own link is the sysop's choice: the log goes where it points.
TEST_F(PlantedLinks, RootsOwnLinkIsFollowed) {
  fs::create_symlink(victims / "door.log", dir / "zOLVARA.LOG");
  start();
  chatAndLeave({"hello there"});
  EXPECT_EQ(waitForExit(), 0) << screen;
  EXPECT_NE(readFile(victims / "door.log").find("User Dennis: hello there\n"), std::string::npos);
}

}  // namespace
