// The sysop's mistakes in a script, each run through the real kwcomp: every one is said on
// standard error with its line, a summary counts what was compiled, --strict turns any warning
// into status 1, and standard output and the database stay exactly what they were without.
// Then the command line: --help, --version and what kwcomp does not take.
#include <string>
#include <vector>

#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

// Feeds kwcomp tables of faulty scripts and of command lines, and compares what it says word for
// word or by its telling part. Each script case runs twice in one directory, first plain and then
// with --strict, and the plain run is the baseline: only the exit status may differ. Argument
// cases run once, beside a script that would compile, to show that they stop before any database
// is made. A new case is a new row in one of the two tables; the parameterized tests pick it up by
// themselves.
const std::string kHeading =
    "zOLVARA Keywords Compiler v1.00\n" + std::string(55, '-') + "\n" + "Compiling file [zOLVARA.TXT]...\n";

std::string replies(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "Reply " + std::to_string(i) + ".\r\n";
  return s;
}

std::string groups(int count) {
  std::string s;
  for (int g = 0; g < count; ++g) s += "[G" + std::to_string(g) + "]\r\nx\r\n";
  return s;
}

struct WarningCase {
  const char* name;
  std::string script;
  std::string said;  // standard error, the summary line included
};

// The expected text must match byte for byte, order of the warnings included. Counts in the
// summary are of what was stored: 12 keywords give 10, while a group without replies still counts
// as a group. In CommentLongerThanALine the line is 2 + 300 + 2 = 304 bytes; after 254 of them the
// remaining 50 start with "c" instead of ";", so they are taken for a response, and as no header
// came before, that gives the second warning.
const WarningCase kWarningCases[] = {
    {"Clean", "[HELLO]\r\nHi @U, @y here. @K? @b@c@e@l@r@s\r\n",
     "zOLVARA.TXT: 1 group, 1 keyword, 1 reply; 0 warnings\n"},
    {"UnclosedHeader", "[HELLO, HI\r\nHi!\r\n",
     "zOLVARA.TXT line 1: group header without \"]\"\n"
     "zOLVARA.TXT: 1 group, 2 keywords, 1 reply; 1 warning\n"},
    {"EleventhKeyword", "[K0,K1,K2,K3,K4,K5,K6,K7,K8,K9,K10,K11]\r\nx\r\n",
     "zOLVARA.TXT line 1: keywords after the 10th dropped, from \"K10\" on: a group holds 10\n"
     "zOLVARA.TXT: 1 group, 10 keywords, 1 reply; 1 warning\n"},
    {"EleventhAndTwelfthResponse", "[HI]\r\n" + replies(12),
     "zOLVARA.TXT line 12: response dropped: the group of line 1 already has 10\n"
     "zOLVARA.TXT line 13: response dropped: the group of line 1 already has 10\n"
     "zOLVARA.TXT: 1 group, 1 keyword, 10 replies; 2 warnings\n"},
    // 420 characters reach the caller as a reply of 254 bytes and one of 168.
    {"ReplyLongerThanOneReply", "[HI]\r\n" + std::string(420, 'x') + "\r\n",
     "zOLVARA.TXT line 2: reply longer than 254 bytes with its line end: the rest reaches the "
     "caller as a reply of its own\n"
     "zOLVARA.TXT: 1 group, 1 keyword, 2 replies; 1 warning\n"},
    // A comment cut at 254 bytes goes on as a line of another kind.
    {"CommentLongerThanALine", "; " + std::string(300, 'c') + "\r\n[HI]\r\nx\r\n",
     "zOLVARA.TXT line 1: line longer than 254 bytes with its line end: the rest is read as a "
     "line of its own\n"
     "zOLVARA.TXT line 1: response before the first group header skipped\n"
     "zOLVARA.TXT: 1 group, 1 keyword, 1 reply; 2 warnings\n"},
    {"UnknownMacro", "[HI]\r\nHello @U, @Q and @@!\r\nWrite to sysop@\r\n",
     "zOLVARA.TXT line 2: unknown macro \"@Q\": nothing stands in its place (the macros are @B "
     "@C @E @K @L @R @S @U @Y)\n"
     "zOLVARA.TXT line 2: unknown macro \"@@\": nothing stands in its place (the macros are @B "
     "@C @E @K @L @R @S @U @Y)\n"
     "zOLVARA.TXT line 3: \"@\" before the line end stands for nothing\n"
     "zOLVARA.TXT: 1 group, 1 keyword, 2 replies; 3 warnings\n"},
    {"SameKeywordInTwoGroups", "[HELLO,HOWDY]\r\nx\r\n[HI,hello]\r\ny\r\n",
     "zOLVARA.TXT line 3: keyword \"HELLO\" is also in the group of line 1: a text with it is "
     "answered by either group, at random\n"
     "zOLVARA.TXT: 2 groups, 4 keywords, 2 replies; 1 warning\n"},
    {"GroupWithoutReplies", "[HELLO]\r\n; nothing yet\r\n[BYE]\r\nBye!\r\n[THANKS]\r\n",
     "zOLVARA.TXT line 1: group has no responses: the door never answers from it\n"
     "zOLVARA.TXT line 5: group has no responses: the door never answers from it\n"
     "zOLVARA.TXT: 3 groups, 3 keywords, 1 reply; 2 warnings\n"},
    {"OneLetterKeyword", "[HELLO,A]\r\nx\r\n",
     "zOLVARA.TXT line 1: keyword \"A\" of one character: it matches nearly every text\n"
     "zOLVARA.TXT: 1 group, 2 keywords, 1 reply; 1 warning\n"},
    {"GroupAfterTheLast", groups(201),
     "zOLVARA.TXT line 401: group header after the 200th: it and everything after it are ignored\n"
     "zOLVARA.TXT: 200 groups, 200 keywords, 200 replies; 1 warning\n"},
    {"LastLineWithoutLineEnd", "[HI]\r\nok\r\nlast",
     "zOLVARA.TXT line 3: last line without a line end: not compiled\n"
     "zOLVARA.TXT: 1 group, 1 keyword, 1 reply; 1 warning\n"},
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in its
// messages instead of a dump of the struct.
void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class WarningCaseTest : public testing::TestWithParam<WarningCase> {};

TEST_P(WarningCaseTest, SaidWithItsLineAndNothingElseChanges) {
  const WarningCase& c = GetParam();
  ScratchDir dir;
  writeFile(dir / "zOLVARA.TXT", c.script);
  ProgramRun plain = runKwcomp(dir);
  // Both files are read before the strict run, which writes the same names again.
  std::string kwd = readFile(dir / "zOLVARA.KWD");
  std::string ndx = readFile(dir / "zOLVARA.NDX");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, kHeading + "Compilation completed!\n");
  EXPECT_EQ(plain.err, c.said);

  ProgramRun strict = runKwcomp(dir, {"--strict"});
  // Each warning names its script line and the summary never has the word " line ", so the
  // expected text itself tells whether --strict must end with 1.
  bool warned = c.said.find(" line ") != std::string::npos;
  EXPECT_EQ(strict.status, warned ? 1 : 0);
  EXPECT_EQ(strict.out, plain.out);
  EXPECT_EQ(strict.err, plain.err);
  EXPECT_TRUE(sameBytes(readFile(dir / "zOLVARA.KWD"), kwd));
  EXPECT_EQ(readFile(dir / "zOLVARA.NDX"), ndx);
}

// The case name becomes part of the test's name, so it must be unique in its table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Scripts, WarningCaseTest, testing::ValuesIn(kWarningCases),
                         [](const testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });

// The stored bytes of a warned script are the format's, unchanged by the checks.
TEST(Warnings, AWarnedScriptStoresWhatItAlwaysDid) {
  ScratchDir dir;
  // Four mistakes at once: a keyword of one character, an unknown macro, a keyword in two groups
  // and a reply over 254 bytes.
  writeFile(dir / "zOLVARA.TXT", "[HELLO,A]\r\nHi @Q!\r\n[HI,HELLO]\r\n" + std::string(260, 'y') + "\r\n");
  ProgramRun run = runKwcomp(dir, {"--strict"});
  EXPECT_EQ(run.status, 1);
  // "Hi @Q!" with CR LF is 8 bytes, so the second group's reply starts at 8. Its 262 bytes are cut
  // after 254, which puts the next offset at 8 + 254 = 262.
  EXPECT_TRUE(sameBytes(readFile(dir / "zOLVARA.KWD"),
                        tableBytes({recordBytes({"HELLO", "A"}, {0}), recordBytes({"HI", "HELLO"}, {8, 262})})));
  // The cut exists only in the table's offsets: the response file keeps the 260 characters as one
  // line, and the unknown macro stays in it as written.
  EXPECT_EQ(readFile(dir / "zOLVARA.NDX"), "Hi @Q!\r\n" + std::string(260, 'y') + "\r\n");
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;  // standard output begins with this
  std::string err;  // standard error holds this
};

// An empty out or err means that the stream must stay empty, not that it goes unchecked. The last
// row shows that a valid option in front does not rescue a bad one.
const ArgumentCase kArgumentCases[] = {
    {"Help", {"--help"}, 0, "Usage: kwcomp [--strict]\n", ""},
    {"ShortHelp", {"-h"}, 0, "Usage: kwcomp [--strict]\n", ""},
    {"Version", {"--version"}, 0, std::string("kwcomp (zOLVARA) ") + ZOLVARA_VERSION + "\n", ""},
    {"FileName", {"zOLVARA.TXT"}, 64, "", "kwcomp: no file names are taken, not 'zOLVARA.TXT'"},
    {"UnknownOption", {"--strcit"}, 64, "", "kwcomp: unknown option '--strcit'"},
    {"OneBadAmongGood", {"--strict", "-x"}, 64, "", "kwcomp: unknown option '-x'"},
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class ArgumentCaseTest : public testing::TestWithParam<ArgumentCase> {};

// None of these compiles anything: the directory holds only the script afterwards.
TEST_P(ArgumentCaseTest, AnswersAndCompilesNothing) {
  const ArgumentCase& c = GetParam();
  ScratchDir dir;
  // With a valid script in place, a missing database can only mean that nothing was compiled.
  writeFile(dir / "zOLVARA.TXT", "[HELLO]\r\nx\r\n");
  ProgramRun run = runKwcomp(dir, c.args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
  // The prefix comparison holds for any output when the expected text is empty, so silence needs a
  // check of its own. The same goes for err below, since an empty string is found in every text.
  if (c.out.empty()) {
    EXPECT_EQ(run.out, "");
  }
  if (c.err.empty()) {
    EXPECT_EQ(run.err, "");
  }
  EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.KWD"));
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.NDX"));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentCaseTest, testing::ValuesIn(kArgumentCases),
                         [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// The help names every option, every file and every exit status.
TEST(Help, TellsOptionsFilesAndStatuses) {
  ScratchDir dir;
  ProgramRun run = runKwcomp(dir, {"--help"});
  // The spaces around the status numbers make them match as entries of a list; a bare "1" would
  // already be found in "kwcomp(1)".
  for (const char* part : {"--strict", "--version", "zOLVARA.TXT", "zOLVARA.KWD", "zOLVARA.NDX",
                           "Exit status", "  0 ", "  1 ", "  2 ", "  64 ", "kwcomp(1)", "zOLVARA.TXT(5)"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part;
}

}  // namespace
