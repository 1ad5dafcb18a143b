// The keyword script we ship: it must compile cleanly, lose nothing to the format's limits,
// and give the door its special groups.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keywords/keywords.h"
#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

// Compiles the shipped script anew for each test and checks the result from three sides: the
// source text, the response file in out.ndx and the table loaded back from disk. SetUp fills these
// in that order, and its ASSERTs keep a test body from running on a half-filled fixture. The first
// test counts headers, keywords and responses in the source by itself and compares them with the
// table, so anything dropped shows up as a difference. The others look at line lengths, required
// groups and macros.
class SampleScript : public testing::Test {
 protected:
  void SetUp() override {
    source = readFile(ZOLVARA_SOURCE_DIR "/data/zOLVARA.TXT");
    ASSERT_FALSE(source.empty());
    out = compileScript(dir, source);
    ASSERT_EQ(out.result, 0);
    ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
    while (used < kMaxGroups && countWord(table.groups[used]) != 0) ++used;
  }

  // The script's lines without their CR LF, blanks in front removed.
  std::vector<std::string> sourceLines() const {
    // Needs a source that ends in CR LF: each step goes two bytes past the line end found, and
    // with none found the position would wrap round to 1 instead of reaching the end.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < source.size()) {
      size_t end = source.find("\r\n", at);
      std::string line = source.substr(at, end - at);
      // A line of blanks only has no first non-blank, so it is erased whole and counts as empty.
      line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                     : line.find_first_not_of(' '));
      lines.push_back(line);
      at = end + 2;
    }
    return lines;
  }

  ScratchDir dir;
  std::string source;
  Compiled out;
  KeywordTable table;
  // Groups in use are 0 to used - 1: counting stops at the first group whose count word is 0, or
  // at kMaxGroups.
  int used = 0;
};

TEST_F(SampleScript, CompilesWithoutWarningsAndLosesNothing) {
  EXPECT_EQ(out.errors, "");
  EXPECT_EQ(std::count(source.begin(), source.end(), '\n'),
            std::count(source.begin(), source.end(), '\r'))
      << "CR LF line ends, as a DOS editor writes them";
  // Has to come before sourceLines(), whose loop relies on it.
  ASSERT_TRUE(source.size() >= 2 && source.substr(source.size() - 2) == "\r\n");

  int headers = 0;
  int responses = 0;
  std::vector<int> keywordsPerHeader;
  for (const std::string& line : sourceLines()) {
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      ++headers;
      int keywords = 0;
      // For "[HELLO,HI]" the bracket is at 9, so 8 characters from position 1 give "HELLO,HI",
      // which splits into 2 keywords.
      std::stringstream split(line.substr(1, line.find(']') - 1));
      for (std::string k; std::getline(split, k, ',');) ++keywords;
      keywordsPerHeader.push_back(keywords);
    } else {
      ++responses;
    }
  }
  EXPECT_GE(headers, 60);
  // An ASSERT, because the loop below indexes keywordsPerHeader with group numbers up to used.
  ASSERT_EQ(used, headers) << "an empty group would hide the rest";
  int stored = 0;
  for (int g = 0; g < used; ++g) {
    const KeywordGroup& group = table.groups[g];
    EXPECT_EQ(group.keywordCount, keywordsPerHeader[g]) << "group " << g;
    EXPECT_GE(group.responseCount, 1) << "group " << g;
    stored += group.responseCount;
  }
  EXPECT_EQ(stored, responses) << "more than 10 responses in a group";
}

TEST_F(SampleScript, ResponsesAreShortCrLfLines) {
  size_t at = 0;
  int lines = 0;
  while (at < out.ndx.size()) {
    size_t end = out.ndx.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    // The length includes CR LF, so a response has at most 197 bytes of text.
    EXPECT_LT(end + 1 - at, 200u) << out.ndx.substr(at, end - at);
    EXPECT_EQ(out.ndx[end - 1], '\r');
    at = end + 1;
    ++lines;
  }
  EXPECT_GT(lines, 200);
}

TEST_F(SampleScript, HasTheSpecialGroups) {
  int fallback = -1;
  std::set<std::string> keywords;
  for (int g = 0; g < used; ++g) {
    if (fallback < 0 && std::strstr(table.groups[g].keywords[0], "NO KEYWORD")) fallback = g;
    for (int k = 0; k < table.groups[g].keywordCount; ++k) keywords.insert(table.groups[g].keywords[k]);
  }
  EXPECT_GE(fallback, 0);
  EXPECT_TRUE(keywords.count("OPENING DIALOG"));
  EXPECT_TRUE(keywords.count("ENDING DIALOG"));
  // A keyword inside these texts would answer the greeting or the farewell in their place.
  for (const std::string& k : keywords) {
    if (k == "OPENING DIALOG" || k == "ENDING DIALOG") continue;
    // The search is for the keyword inside the phrase: "DIALOG" would be found at 8 in "OPENING
    // DIALOG" and fail here.
    EXPECT_EQ(std::string("OPENING DIALOG").find(k), std::string::npos) << k;
    EXPECT_EQ(std::string("ENDING DIALOG").find(k), std::string::npos) << k;
  }
}

TEST_F(SampleScript, UsesEveryMacroAndLineBreak) {
  std::set<char> macros;
  for (size_t i = 0; i + 1 < out.ndx.size(); ++i) {
    // Stepping over the letter reads macros in pairs, so the second "@" of "@@" does not start
    // another one.
    if (out.ndx[i] == '@') macros.insert(out.ndx[++i]);
  }
  // Equality works both ways: a macro the script never uses fails, and so does one outside this
  // set or in lower case.
  EXPECT_EQ(macros, (std::set<char>{'B', 'C', 'E', 'K', 'L', 'R', 'S', 'U', 'Y'}));
  EXPECT_NE(out.ndx.find('|'), std::string::npos);
  EXPECT_NE(source.find("\r\n;"), std::string::npos);
  EXPECT_NE(source.find("\r\n#"), std::string::npos);
}

}  // namespace
