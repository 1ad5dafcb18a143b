// zOLVARA --check and --try as a sysop runs them in the door directory: each mistake with the
// finding that names it and the status, and the bot's choice shown for lines typed in a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/posix/dropfiles.h"
#include "tests/support/filebytes.h"
#include "tests/support/runprogram.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using filebytes::readFile;
using filebytes::writeFile;

// One reply a group, so that what answers does not depend on chance.
constexpr char kScript[] =
    "[OPENING DIALOG]\r\nHello @U.\r\n"
    "[NO KEYWORD]\r\nTell me more, @U from @L.\r\n"
    "[HELLO,HI THERE]\r\nHi @U, this is @B.|Second line for @K.\r\n"
    "[TIME]\r\n@R minutes left, @Y says; rate @C, level @S.\r\n";

class DoorTools : public ::testing::Test {
 public:
  fs::path dir;
  void SetUp() override {
    dir = freshTempDir("zolvara-tools");
    ASSERT_FALSE(dir.empty());
    fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / "zOLVARA", dir / "zOLVARA");
    compile(kScript);
    writeFile(dir / "zOLVARA.cfg", "zOLVARAPageLength = 10\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  void compile(const std::string& script) {
    writeFile(dir / "zOLVARA.TXT", script);
    runprogram::Result r = runprogram::run(std::string(ZOLVARA_BIN_DIR) + "/kwcomp", {}, dir.string());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The script must not count as newer than what was compiled from it.
    fs::last_write_time(dir / "zOLVARA.TXT", fs::last_write_time(dir / "zOLVARA.KWD"));
  }
  runprogram::Result door(const std::vector<std::string>& args, const std::string& input = "") {
    return runprogram::run((dir / "zOLVARA").string(), args, dir.string(), input);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
};

TEST_F(DoorTools, CheckFindsNothingInAGoodDoorDirectory) {
  writeFile(dir / "DORINFO1.DEF", kLineDropFile);
  runprogram::Result r = door({"--check", "DORINFO1.DEF"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "nothing found: " + path("zOLVARA.cfg") + ", " + path("zOLVARA.KWD") + ", " +
                       path("zOLVARA.NDX") + " and the display files and DORINFO1.DEF read as a session "
                       "reads them\n");
  EXPECT_EQ(r.err, "");
}

struct CheckCase {
  const char* what;
  std::function<void(DoorTools&)> make;  // the mistake, made in the door directory
  std::vector<std::string> args;         // after --check
  std::string finding;                   // a line of the output, @DIR@ for the directory
};

TEST_F(DoorTools, CheckNamesEachMistakeWithItsFileAndLine) {
  auto cfg = [](const std::string& text) {
    return [text](DoorTools& t) { writeFile(t.dir / "zOLVARA.cfg", text); };
  };
  const CheckCase cases[] = {
      {"a key misspelt", cfg("zOLVARASpeed = 0\nzOLVARAPageLenght = 3\n"), {},
       "@DIR@/zOLVARA.cfg:2: unknown key 'zOLVARAPageLenght'; the closest is zOLVARAPageLength"},
      {"no number", cfg("zOLVARASpeed = fast\n"), {},
       "@DIR@/zOLVARA.cfg:1: zOLVARASpeed = 'FAST' is not a number; the default stays"},
      {"clamped", cfg("zOLVARAPageLength = 500\n"), {},
       "@DIR@/zOLVARA.cfg:1: zOLVARAPageLength is above 60; 60 is used"},
      {"terminal type", cfg("TerminalType = VT100\n"), {},
       "@DIR@/zOLVARA.cfg:1: TerminalType = 'VT100' is no terminal type (ASCII, ANSI or AVATAR); the "
       "drop file's stays"},
      {"no such alert", cfg("\nPageAlert = \"/nonexistent/notify\"\n"), {},
       "@DIR@/zOLVARA.cfg:2: PageAlert: '/nonexistent/notify' cannot be started: no such program (a "
       "path, or a name in PATH)"},
      {"alert not executable",
       [](DoorTools& t) {
         writeFile(t.dir / "notify", "#!/bin/sh\n");
         fs::permissions(t.dir / "notify", fs::perms::owner_read | fs::perms::owner_write);
         writeFile(t.dir / "zOLVARA.cfg", "PageAlert = \"" + (t.dir / "notify").string() + " --now\"\n");
       },
       {}, "@DIR@/zOLVARA.cfg:1: PageAlert: '@DIR@/notify --now' cannot be started: Permission denied"},
      {"unknown group", cfg("ConsoleGroup = \"no-such-group\"\n"), {},
       "@DIR@/zOLVARA.cfg:1: ConsoleGroup: no group 'no-such-group' in /etc/group: only the door's user "
       "and root may attach"},
      {"a group name outside quotes", cfg("ConsoleGroup = bbs\n"), {},
       "@DIR@/zOLVARA.cfg:1: ConsoleGroup: no group 'BBS' in /etc/group (outside quotes a value reads in "
       "upper case: write it in quotes): only the door's user and root may attach"},
      {"a command outside quotes", cfg("PageAlert = /usr/bin/true\n"), {},
       "@DIR@/zOLVARA.cfg:1: PageAlert: '/USR/BIN/TRUE' cannot be started: no such program (a path, or a "
       "name in PATH) (outside quotes a value reads in upper case: write it in quotes)"},
      {"no replies file", [](DoorTools& t) { fs::remove(t.dir / "zOLVARA.NDX"); }, {},
       "@DIR@/zOLVARA.NDX: cannot be opened: No such file or directory; the Co-SysOp has nothing to say"},
      {"no keyword table", [](DoorTools& t) { fs::remove(t.dir / "zOLVARA.KWD"); }, {},
       "@DIR@/zOLVARA.KWD: cannot be opened: No such file or directory; the door ends with \"File I/O "
       "error\" (status 6)"},
      {"replies cut short",
       [](DoorTools& t) { fs::resize_file(t.dir / "zOLVARA.NDX", fs::file_size(t.dir / "zOLVARA.NDX") - 60); },
       {}, "@DIR@/zOLVARA.KWD: group 4 (TIME), reply 1: offset 78 is past the end of @DIR@/zOLVARA.NDX (64 "
           "bytes): the reply is empty"},
      {"the reply the cut falls in",
       [](DoorTools& t) {
         std::string ndx = readFile(t.dir / "zOLVARA.NDX");
         writeFile(t.dir / "zOLVARA.NDX", ndx.substr(0, ndx.find("Second")));
       },
       {}, "@DIR@/zOLVARA.NDX:3: group 3 (HELLO), reply 1 is cut mid-reply by the end of the file"},
      {"a reply line that changed length",
       [](DoorTools& t) {
         std::string ndx = readFile(t.dir / "zOLVARA.NDX");
         writeFile(t.dir / "zOLVARA.NDX", "Hello @U, and welcome." + ndx.substr(ndx.find("\r\n")));
       },
       {}, "@DIR@/zOLVARA.NDX:1: group 2 (NO KEYWORD), reply 1 starts at byte 11, inside the reply line "
           "that starts at byte 0: the caller gets the end of another line"},
      {"replies of another script",
       [](DoorTools& t) {
         std::string other = readFile(t.dir / "zOLVARA.KWD");
         t.compile("[OPENING DIALOG]\r\nWelcome aboard, @U, glad you came.\r\n[NO KEYWORD]\r\nHm.\r\n"
                   "[HELLO]\r\nHowdy.\r\n[TIME]\r\nLots.\r\n");
         writeFile(t.dir / "zOLVARA.KWD", other);
       },
       {}, "@DIR@/zOLVARA.NDX: does not fit @DIR@/zOLVARA.KWD: the two come from different compilations; run "
           "kwcomp again"},
      {"script changed since", [](DoorTools& t) {
         fs::last_write_time(t.dir / "zOLVARA.TXT", fs::last_write_time(t.dir / "zOLVARA.KWD") + std::chrono::hours(1));
       },
       {}, "@DIR@/zOLVARA.KWD: is older than @DIR@/zOLVARA.TXT: run kwcomp to compile the script"},
      {"a screen for one terminal type", [](DoorTools& t) { writeFile(t.dir / "dEDUZIVO.ANS", "page\r\n"); },
       {}, "@DIR@/dEDUZIVO.AVT: not there: AVATAR callers get the built-in page screen"},
      {"no drop file", [](DoorTools&) {}, {"DORINFO1.DEF"},
       "DORINFO1.DEF: cannot be opened: No such file or directory"},
      {"a drop file cut short",
       [](DoorTools& t) { writeFile(t.dir / "DORINFO1.DEF", std::string(kLineDropFile).substr(0, 60)); },
       {"DORINFO1.DEF"},
       "DORINFO1.DEF:7: 6 of the 12 lines of DORINFO1.DEF: line 7 (the caller's first name) and after are "
       "missing"},
      {"no time left",
       [](DoorTools& t) {
         std::string drop = kLineDropFile;
         writeFile(t.dir / "DORINFO1.DEF", drop.substr(0, drop.rfind("60")) + "0\r\n");
       },
       {"DORINFO1.DEF"},
       "DORINFO1.DEF:12: 0 minutes left: the chat ends at once with \"Your time is over\" (status 5)"},
  };
  std::string good = readFile(dir / "zOLVARA.KWD"), goodNdx = readFile(dir / "zOLVARA.NDX");
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"DORINFO1.DEF", "notify", "dEDUZIVO.ANS"}) fs::remove(dir / name);
    writeFile(dir / "zOLVARA.KWD", good);
    writeFile(dir / "zOLVARA.NDX", goodNdx);
    fs::last_write_time(dir / "zOLVARA.TXT", fs::last_write_time(dir / "zOLVARA.KWD"));
    writeFile(dir / "zOLVARA.cfg", "");
    c.make(*this);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    runprogram::Result r = door(args);
    EXPECT_EQ(r.status, 1) << r.out;
    std::string finding = c.finding;
    for (size_t at; (at = finding.find("@DIR@")) != std::string::npos;) finding.replace(at, 5, dir.string());
    EXPECT_NE(r.out.find(finding + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" finding"), std::string::npos) << "the count comes last";
  }
}

TEST_F(DoorTools, TryShowsTheGroupTheKeywordAndTheExpandedReply) {
  runprogram::Result r = door({"--try"}, "hello there\nhow much TIME do I have?\r\nxyzzy\n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "> hello there\n"
            "  group 3, keyword \"HELLO\"\n"
            "  reply: Hi Dennis, this is Lantern Cove BBS.\n"
            "         Second line for HELLO.\n"
            "> how much TIME do I have?\n"
            "  group 4, keyword \"TIME\"\n"
            "  reply: 060 minutes left, Marta says; rate 38400, level 050.\n"
            "> xyzzy\n"
            "  group 2, no keyword matched: the NO KEYWORD group\n"
            "  reply: Tell me more, Dennis from Tidewater, Va.\n"
            "> \n"
            "  group 2, no keyword matched: the NO KEYWORD group\n"
            "  reply: Tell me more, Dennis from Tidewater, Va.\n");
  EXPECT_FALSE(fs::exists(dir / "zOLVARA.LOG"));
}

TEST_F(DoorTools, TryTakesTheMacrosFromADropFileAndShowsNoControlByte) {
  writeFile(dir / "zOLVARA.cfg", "zOLVARASaveLog = YES\n");
  writeFile(dir / "DOOR32.SYS", "2\r\n5\r\n115200\r\nHarbor \x1b[2JLight\r\n7\r\nZoe Park\r\nzed\r\n20\r\n"
                                "15\r\n1\r\n3\r\n");
  runprogram::Result r = door({"--try", "--seed", "3", "DOOR32.SYS"}, "Hi there!\ntime\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "> Hi there!\n"
            "  group 3, keyword \"HI THERE\"\n"
            "  reply: Hi zed, this is Harbor \xe2\x86\x90[2JLight.\n"
            "         Second line for HI THERE.\n"
            "> time\n"
            "  group 4, keyword \"TIME\"\n"
            "  reply: 015 minutes left, Sysop says; rate 115200, level 020.\n");
  EXPECT_FALSE(fs::exists(dir / "zOLVARA.LOG")) << "a try is no chat";
}

// The sample database answers with chance: the same seed, the same replies.
TEST_F(DoorTools, TheSameSeedGivesTheSameReplies) {
  for (const char* name : {"zOLVARA.KWD", "zOLVARA.NDX"})
    fs::copy_file(fs::path(ZOLVARA_BIN_DIR) / name, dir / name, fs::copy_options::overwrite_existing);
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "hello, what is your name?\n";
  runprogram::Result a = door({"--try", "--seed=42"}, lines);
  runprogram::Result b = door({"--try", "--seed", "42"}, lines);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out.find("  reply: "), std::string::npos);
}

TEST_F(DoorTools, TryWithoutItsDatabaseOrDropFileEndsWithTheDoorsStatus) {
  runprogram::Result drop = door({"--try", "NOTHERE.DEF"}, "hello\n");
  EXPECT_EQ(drop.status, 2);
  EXPECT_EQ(drop.out, "");
  EXPECT_EQ(drop.err, "zOLVARA: the drop file NOTHERE.DEF cannot be opened: No such file or directory\n");
  fs::remove(dir / "zOLVARA.KWD");
  runprogram::Result table = door({"--try"}, "hello\n");
  EXPECT_EQ(table.status, 6);
  EXPECT_EQ(table.out, "");
  EXPECT_EQ(table.err, "zOLVARA: the keyword table " + path("zOLVARA.KWD") +
                           " cannot be opened: No such file or directory\n");
}

TEST_F(DoorTools, CommandLineMistakesOfCheckAndTryAreUsageErrors) {
  const std::vector<std::string> cases[] = {
      {"--seed", "5"},         {"--try", "--seed"},          {"--try", "--seed", "x"},
      {"--try", "--seed=-1"},  {"--try", "--seed=4294967296"}, {"--check", "--try"},
      {"--check", "A.DEF", "B.DEF"}, {"--try", "A.DEF", "B.DEF"}, {"--check", "--bogus"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    runprogram::Result r = door(args, "hello\n");
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
  }
}

}  // namespace
