// The compiler's output files, byte for byte, for the script shapes that matter.
#include <string>
#include <vector>

#include "tests/kwcomp/kwcomp_fixture.h"

using namespace std::string_literals;

namespace {

// One script with the exact contents of both files it must compile to. The offsets inside the
// records are byte positions in ndx, line ends counted: in HelloExample "Hi there, @U!" and its CR
// LF take 15 bytes, so the second reply is listed at 15.
struct ScriptCase {
  const char* name;
  std::string script;
  std::vector<std::string> records;  // expected records from 0 on; the rest are zero
  std::string ndx;
};

// Numbered from 0, so with a one-letter prefix the first ten lines are 4 bytes each ("r0" and CR
// LF). EleventhResponseDropped relies on this: its offsets go up in fours, and the next group's
// reply starts at 40 because "r10" is not stored.
std::string lines(const char* prefix, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += prefix + std::to_string(i) + "\r\n";
  return s;
}

// With CR LF this makes 300 bytes: one piece of 254, then 44 letters and the line end. These
// strings must stay above kCases, which copies them while it is built; objects of one file are
// initialised in the order they are defined.
const std::string k298(298, 'x');
// With the CR this is exactly 254 bytes, so the LF is left to the next piece.
const std::string k253(253, 'x');
// Fills a piece with no room for any byte of a line end.
const std::string k254(254, 'y');
// Longer than a piece, so it would be split if leading blanks counted toward the 254 bytes.
const std::string blanks300(300, ' ');

// Each row changes one rule of the script format. To add one, count the offsets by hand from the
// expected ndx: in EmptyHeaders "Only a reply." and its CR LF end at 15, which is where the reply
// of [A] starts, while the empty record between them adds nothing.
const ScriptCase kCases[] = {
    {"HelloExample", "[HELLO,HI]\r\nHi there, @U!\r\nHello to you too.\r\n",
     {recordBytes({"HELLO", "HI"}, {0, 15})}, "Hi there, @U!\r\nHello to you too.\r\n"},
    {"BlanksStayInKeywords", "[hello, how are you]\r\nHi!\r\n",
     {recordBytes({"HELLO", " HOW ARE YOU"}, {0})}, "Hi!\r\n"},
    {"TextAfterBracketGivesKeywords", "[BYE] see you\r\nBye!\r\n",
     {recordBytes({"BYE", " SEE YOU"}, {0})}, "Bye!\r\n"},
    {"SeparatorRunsMakeNoEmptyKeywords", "[,A,,[B]]C\r\n\r\nx\r\n",
     {recordBytes({"A", "B", "C"}, {0})}, "x\r\n"},
    // "[]" with a reply keeps its reply; "[,,]" without one is an all-zero record.
    {"EmptyHeaders", "[]\r\nOnly a reply.\r\n[,,]\r\n[A]\r\nx\r\n",
     {recordBytes({}, {0}), recordBytes({}, {}), recordBytes({"A"}, {15})},
     "Only a reply.\r\nx\r\n"},
    // Leading blanks go before the kind is decided; a tab is not a blank.
    {"IndentedHeadersAndComments",
     "   [HELLO]\r\n  ; note\r\n  # note\r\n\t# not a comment\r\n    \r\n   Indented reply.\r\n",
     {recordBytes({"HELLO"}, {0, 18})}, "\t# not a comment\r\nIndented reply.\r\n"},
    {"LoneLineFeedLinesAreResponses", "[A]\n\n   \nText\n",
     {recordBytes({"A"}, {0, 1, 2})}, "\n\nText\n"},
    {"EleventhResponseDropped", "[A]\r\n" + lines("r", 11) + "[B]\r\nlast\r\n",
     {recordBytes({"A"}, {0, 4, 8, 12, 16, 20, 24, 28, 32, 36}), recordBytes({"B"}, {40})},
     lines("r", 10) + "last\r\n"},
    {"EleventhKeywordDropped", "[K0,K1,K2,K3,K4,K5,K6,K7,K8,K9,K10]\r\nx\r\n",
     {recordBytes({"K0", "K1", "K2", "K3", "K4", "K5", "K6", "K7", "K8", "K9"}, {0})}, "x\r\n"},
    {"KeywordOf15FillsSlotLongerIsCut", "[abcdefghijklmno,ABCDEFGHIJKLMNOPQRS]\r\nx\r\n",
     {recordBytes({"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"}, {0})}, "x\r\n"},
    {"OnlyAsciiLettersUpperCased", "[ab\xe4z{|}~\xf6]\r\nx\r\n",
     {recordBytes({"AB\xe4Z{|}~\xf6"}, {0})}, "x\r\n"},
    {"LastLineWithoutLineEndNotCompiled", "[A]\r\nfirst\r\nlast",
     {recordBytes({"A"}, {0})}, "first\r\n"},
    {"LastHeaderWithoutLineEndNotCompiled", "[A]\r\nfirst\r\n[B]",
     {recordBytes({"A"}, {0})}, "first\r\n"},
    {"LongLineSplitAt254", "[A]\r\n" + k298 + "\r\n",
     {recordBytes({"A"}, {0, 254})}, k298 + "\r\n"},
    // The piece after the cut is a line of its own: blanks removed, then its own kind.
    {"SplitPieceHasItsOwnKind", "[A]\r\n" + k254 + "  [B]\r\nz\r\n",
     {recordBytes({"A"}, {0}), recordBytes({"B"}, {254})}, k254 + "z\r\n"},
    // 253 bytes and CR LF: the cut falls between CR and LF, and the LF is a response.
    {"CutBetweenCrAndLf", "[A]\r\n" + k253 + "\r\n",
     {recordBytes({"A"}, {0, 254})}, k253 + "\r\n"},
    {"Final254BytesWithoutLineEndNotCompiled", "[A]\r\nok\r\n" + k254,
     {recordBytes({"A"}, {0})}, "ok\r\n"},
    {"BlankOnlyLongLineIsEmpty", "[A]\r\n" + blanks300 + "\r\nx\r\n",
     {recordBytes({"A"}, {0})}, "x\r\n"},
    {"ResponseBeforeFirstHeaderSkipped", "stray\r\n[A]\r\nx\r\n",
     {recordBytes({"A"}, {0})}, "x\r\n"},
    {"NulBytesRemoved", "[A\0B]\r\nab\0cd\r\n"s, {recordBytes({"AB"}, {0})}, "abcd\r\n"},
    // Neither NUL bytes nor the blanks before the text count toward a piece's 254 bytes: a piece
    // cut before its line end is 254 stored bytes, all the door reads for it, never running
    // into the next response. (The CR LF left after the first cut is an empty line.)
    {"NulBytesInALongLineDoNotShortenItsPiece", "[A]\r\n" + std::string(250, 'x') + "\0\0\0\0"s + "yyyy\r\n",
     {recordBytes({"A"}, {0})}, std::string(250, 'x') + "yyyy"},
    {"IndentedLongLineSplitsAfter254StoredBytes", "[A]\r\n   " + k298 + "\r\n",
     {recordBytes({"A"}, {0, 254})}, k298 + "\r\n"},
    {"HeaderWithoutResponses", "[A]\r\n[B]\r\nx\r\n",
     {recordBytes({"A"}, {}), recordBytes({"B"}, {0})}, "x\r\n"},
    {"CommentsOnly", "; one\r\n# two\r\n\r\n   \r\n  ;three\r\n", {}, ""},
    {"EmptyScript", "", {}, ""},
};

// Names the case instead of dumping the record's bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: each case compiles in a ScratchDir of its own, so no output of one case can be
// taken for that of another.
class CompileCase : public testing::TestWithParam<ScriptCase> {};

TEST_P(CompileCase, WritesExactFiles) {
  const ScriptCase& c = GetParam();
  ScratchDir dir;
  Compiled out = compileScript(dir, c.script);
  EXPECT_EQ(out.result, 0);
  // tableBytes fills the listed records out with zeros to the whole table, so a byte wrongly
  // written into a later record fails the case too.
  EXPECT_TRUE(sameBytes(out.kwd, tableBytes(c.records)));
  EXPECT_EQ(out.ndx, c.ndx);
}

INSTANTIATE_TEST_SUITE_P(Scripts, CompileCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScriptCase>& info) {
                           // The case name becomes part of the test's name, so gtest needs it
                           // unique and made of letters and digits, without blanks or punctuation.
                           return std::string(info.param.name);
                         });

TEST(Compile, HelloExampleSizes) {
  ScratchDir dir;
  Compiled out = compileScript(dir, "[HELLO,HI]\r\nHi there, @U!\r\nHello to you too.\r\n");
  // 200 records of 202 bytes, whatever the number of groups in the script. The ASSERT also guards
  // the indexing of the first two bytes below.
  ASSERT_EQ(out.kwd.size(), 40400u);
  EXPECT_EQ(out.ndx.size(), 34u);
  // The first byte counts keywords, the second responses, two of each here. Without the casts a
  // stored byte of 0x80 or more would be sign-extended where char is signed, and would spoil the
  // combined word.
  EXPECT_EQ(static_cast<uint8_t>(out.kwd[0]) | static_cast<uint8_t>(out.kwd[1]) << 8, 0x0202);
}

TEST(Compile, TwoHundredOneHeadersGiveTwoHundredGroups) {
  std::string script;
  std::vector<std::string> records;
  std::string ndx;
  uint32_t offset = 0;
  for (int g = 0; g < 200; ++g) {
    // The names grow from two to four characters, so the offsets are summed from the real line
    // sizes: "G0 a" with its CR LF is 6 bytes, giving group 0 the offsets 0 and 6 and starting
    // group 1 at 12.
    std::string name = "G" + std::to_string(g);
    script += "[" + name + "]\r\n" + name + " a\r\n" + name + " b\r\n";
    std::string a = name + " a\r\n";
    std::string b = name + " b\r\n";
    records.push_back(recordBytes({name}, {offset, offset + static_cast<uint32_t>(a.size())}));
    offset += static_cast<uint32_t>(a.size() + b.size());
    ndx += a + b;
  }
  // Group 199 has only two replies and so has room for more: replies of the headers past the limit
  // would show if they were added to it, or written to the response file.
  script += "[G200]\r\nignored\r\n[G201]\r\nignored too\r\n";
  ScratchDir dir;
  Compiled out = compileScript(dir, script);
  EXPECT_EQ(out.result, 0);
  EXPECT_TRUE(sameBytes(out.kwd, tableBytes(records)));
  EXPECT_TRUE(sameBytes(out.ndx, ndx));
}

TEST(Compile, ScriptMissingTouchesNothing) {
  ScratchDir dir;
  writeFile(dir / "zOLVARA.KWD", "old table");
  // compileKeywords takes no path, so it depends on the ScratchDir made before it to find and
  // write its files. Result 1 must come before either output is opened, or the old table would
  // already be cut.
  EXPECT_EQ(compileKeywords(), 1);
  EXPECT_EQ(readFile(dir / "zOLVARA.KWD"), "old table");
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.NDX"));
}

TEST(Compile, UnreadableScriptCountsAsMissing) {
  ScratchDir dir;
  // A directory has the right name but cannot be read as a file, so finding the name is not
  // enough. Unlike withdrawn read permission, this also stops a test run as root.
  std::filesystem::create_directory(dir / "zOLVARA.TXT");
  EXPECT_EQ(compileKeywords(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.KWD"));
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.NDX"));
}

TEST(Compile, DatabaseThatCannotBeCreatedIsReported) {
  for (const char* blocked : {"zOLVARA.KWD", "zOLVARA.NDX"}) {
    ScratchDir dir;
    writeFile(dir / "zOLVARA.TXT", "[A]\r\nx\r\n");
    // A directory under the output's name makes creating the file fail, again even for root.
    std::filesystem::create_directory(dir / blocked);
    // gtest allows one capture of stderr at a time, so each pass has to end its own before the
    // next begins.
    testing::internal::CaptureStderr();
    int result = compileKeywords();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 2) << blocked;
    EXPECT_NE(errors.find(std::string("cannot create ") + blocked), std::string::npos) << errors;
  }
}

TEST(Compile, AScriptCopiedFromDosInCapitalsIsFound) {
  ScratchDir dir;
  writeFile(dir / "ZOLVARA.TXT", "[A]\r\nx\r\n");
  EXPECT_EQ(compileKeywords(), 0);
  // Only the search for the script ignores letter case; the output still gets its usual spelling.
  EXPECT_EQ(readFile(dir / "zOLVARA.NDX"), "x\r\n");
}

TEST(Compile, AResponseFileThatCannotBeCreatedLeavesTheOldTableAlone) {
  ScratchDir dir;
  writeFile(dir / "zOLVARA.TXT", "[A]\r\nx\r\n");
  writeFile(dir / "zOLVARA.KWD", "old table");
  // Blocks the response file only. The table's offsets are positions in that file, so a new table
  // without it would point into text that does not match.
  std::filesystem::create_directory(dir / "zOLVARA.NDX");
  testing::internal::CaptureStderr();
  EXPECT_EQ(compileKeywords(), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(dir / "zOLVARA.KWD"), "old table");

  // Without an old table, none is left behind either.
  std::filesystem::remove(dir / "zOLVARA.KWD");
  // The same failure again, now with nothing at the table's name, so a table created early and
  // then abandoned would be seen.
  testing::internal::CaptureStderr();
  EXPECT_EQ(compileKeywords(), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(std::filesystem::exists(dir / "zOLVARA.KWD"));
}

TEST(Compile, WarningsNameThePhysicalLine) {
  ScratchDir dir;
  std::string script = "stray reply\r\n" + k298 + "\r\n" +
                       "[]\r\n"
                       "[abcdefghijklmnopqrstuvwxyz, ]\r\n"
                       "r\r\n";
  Compiled out = compileScript(dir, script);
  EXPECT_EQ(out.result, 0);
  EXPECT_EQ(out.errors,
            "zOLVARA.TXT line 1: response before the first group header skipped\n"
            "zOLVARA.TXT line 2: reply longer than 254 bytes with its line end: the rest "
            "reaches the caller as a reply of its own\n"
            "zOLVARA.TXT line 2: response before the first group header skipped\n"
            "zOLVARA.TXT line 2: response before the first group header skipped\n"
            "zOLVARA.TXT line 3: group has neither keywords nor responses; the door stops at "
            "it and never uses the groups after it\n"
            "zOLVARA.TXT line 4: keyword \"abcdefghijklmnopqrstuvwxyz\" cut to 15 characters: "
            "\"ABCDEFGHIJKLMNO\"\n"
            "zOLVARA.TXT line 4: keyword of blanks only: it matches every text with a blank\n");
  // The skipped pieces leave no bytes behind, so the only stored reply starts the file.
  EXPECT_EQ(out.ndx, "r\r\n");
}

TEST(Compile, CleanScriptGivesNoWarnings) {
  ScratchDir dir;
  // Comes close to two warnings without earning them: " HI" starts with a blank but is not blanks
  // only, and "[]" has no keywords but does have a reply.
  Compiled out = compileScript(dir, "; comment\r\n[HELLO, HI]\r\nHi!\r\n[]\r\nlast\r\n");
  EXPECT_EQ(out.errors, "");
}

TEST(Compile, RunsTwiceInOneProcess) {
  // compileKeywords starts from a clean state: nothing of an earlier run leaks in.
  ScratchDir dir;
  // Fills more than the second run needs: three keywords, ten offsets and 40 bytes of replies. A
  // count, slot or offset kept from it would show in record 0, and an output file not cut to its
  // new length would keep old bytes at its end.
  compileScript(dir, "[A,B,C]\r\n" + lines("r", 10));
  Compiled out = compileScript(dir, "[D]\r\nx\r\n");
  EXPECT_TRUE(sameBytes(out.kwd, tableBytes({recordBytes({"D"}, {0})})));
  EXPECT_EQ(out.ndx, "x\r\n");
}

}  // namespace
