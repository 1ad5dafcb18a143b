// The largest script the format holds, compiled and read back the way the door reads it.
#include <cstring>
#include <string>
#include <vector>

#include "keywords/keywords.h"
#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

// Builds the expected files beside the script from the same largestKeyword and largestResponse,
// then checks them twice: as compiled bytes, and through the loading and reading functions.
TEST(Largest, TwoHundredFullGroups) {
  std::string ndx;
  std::vector<std::string> records;
  uint32_t offset = 0;
  for (int g = 0; g < 200; ++g) {
    std::vector<std::string> keywords;
    std::vector<uint32_t> offsets;
    for (int k = 0; k < 10; ++k) keywords.push_back(largestKeyword(g, k));
    for (int j = 0; j < 10; ++j) {
      std::string line = largestResponse(g, j);
      ndx += line;
      offsets.push_back(offset);
      // Each line is 254 bytes, so the last offset is 1999 * 254 = 507746, far beyond 16 bits.
      offset += static_cast<uint32_t>(line.size());
    }
    records.push_back(recordBytes(keywords, offsets));
  }
  ASSERT_EQ(ndx.size(), 200u * 10 * 254);

  ScratchDir dir;
  Compiled out = compileScript(dir, largestScript());
  ASSERT_EQ(out.result, 0);
  // 254 bytes with the line end is still within the limit, so no line may be reported as split.
  EXPECT_EQ(out.errors, "");
  EXPECT_TRUE(sameBytes(out.kwd, tableBytes(records)));
  EXPECT_TRUE(sameBytes(out.ndx, ndx));

  KeywordTable table;
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  char line[256];
  for (int g = 0; g < 200; ++g) {
    ASSERT_EQ(countWord(table.groups[g]), 0x0A0A) << g;
    EXPECT_STREQ(table.groups[g].keywords[9], largestKeyword(g, 9).c_str());
    for (int j = 0; j < 10; ++j) {
      // Follows the offset from the loaded table, so a wrong offset gives another group's text.
      readResponseLine((dir / "zOLVARA.NDX").c_str(), table.groups[g].responseOffsets[j], line);
      ASSERT_EQ(std::string(line), largestResponse(g, j)) << g << " " << j;
    }
  }
}

}  // namespace
