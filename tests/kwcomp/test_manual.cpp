// The manual pages of kwcomp and of the script: well-formed for man, and saying the limits,
// the macros, the options and the version that the code has.

#include <cstdio>
#include <string>

#include "compiler/directory.h"
#include "keywords/keywords.h"
#include "tests/kwcomp/kwcomp_fixture.h"
#include "tests/support/manpage.h"

namespace {

const std::string kPages = ZOLVARA_SOURCE_DIR "/docs/man/";


TEST(Manual, PagesFormatWithoutWarnings) {
  if (std::system("command -v groff >/dev/null") != 0) GTEST_SKIP() << "groff is not installed";
  for (const char* page : {"kwcomp.1", "zOLVARA.TXT.5"}) EXPECT_EQ(manpage::groffWarnings(kPages + page), "") << page;
}

TEST(Manual, PagesCarryTheVersion) {
  for (const char* page : {"kwcomp.1", "zOLVARA.TXT.5"}) {
    std::string text = readFile(kPages + page);
    std::string head = text.substr(0, text.find('\n'));
    EXPECT_NE(head.find(std::string("\"zOLVARA ") + ZOLVARA_VERSION + "\""), std::string::npos) << head;
  }
}

// The limits table and the macro table are the format's own numbers and letters.
TEST(Manual, TheScriptsLimitsAndMacrosAreTheCodes) {
  std::string text = readFile(kPages + "zOLVARA.TXT.5");
  const std::pair<const char*, int> limits[] = {
      {"\ngroups\t", kMaxGroups},
      {"\nkeywords per group\t", kMaxKeywords},
      {"\ncharacters per keyword\t", kKeywordSlotSize - 1},
      {"\nresponses per group\t", kMaxResponses},
      {"\nbytes per line\t", kResponseLineMax},
  };
  for (const auto& [row, value] : limits)
    EXPECT_NE(text.find(row + std::to_string(value)), std::string::npos) << row << value;
  std::string rows;
  for (size_t at = 0; (at = text.find("\n@", at)) != std::string::npos; ++at)
    if (text[at + 3] == '\t') rows += text[at + 2];
  EXPECT_EQ(rows, kMacroLetters);
}

TEST(Manual, KwcompsPageNamesEveryOptionAndStatus) {
  std::string text = readFile(kPages + "kwcomp.1");
  const std::vector<std::string> parts = {"\\-\\-strict", "\\-\\-help", "\\-h", "\\-\\-version",
                                          ".B 0\n", ".B 1\n", ".B 2\n", ".B 64\n", "zOLVARA.KWD.XXXXXX",
                                          std::to_string(kLockWaitSeconds) + " seconds"};
  for (const std::string& part : parts)
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
