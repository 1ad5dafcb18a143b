// The door's packed keyword table against the full decode of the same file: every group it
// gives back holds what the door reads of the full one, byte for byte, however the file is
// read, damaged or cut; a load writes nothing past the groups and leaves nothing behind.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "keywords/compacttable.h"
#include "keywords/keywords.h"
#include "tests/kwcomp/kwcomp_fixture.h"

namespace {

// What the door reads of a fully decoded group: its counts; unless both are zero (a group
// that ends the table), slot 0 (the fallback's), the slots its keyword count allows up to
// each one's NUL, and the offsets its response count allows.
KeywordGroup readByTheDoor(const KeywordGroup& full) {
  KeywordGroup seen;
  std::memset(&seen, 0, sizeof seen);
  seen.keywordCount = full.keywordCount;
  seen.responseCount = full.responseCount;
  if (countWord(full) == 0) return seen;
  int slots = safeKeywordCount(full) > 0 ? safeKeywordCount(full) : 1;
  for (int k = 0; k < slots; ++k) std::strcpy(seen.keywords[k], full.keywords[k]);
  for (int j = 0; j < safeResponseCount(full); ++j) seen.responseOffsets[j] = full.responseOffsets[j];
  return seen;
}

testing::AssertionResult sameGroup(const KeywordGroup& got, const KeywordGroup& want) {
  if (std::memcmp(&got, &want, sizeof got) == 0) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure();
  failure << "counts " << int{got.keywordCount} << "/" << int{got.responseCount} << " against "
          << int{want.keywordCount} << "/" << int{want.responseCount};
  for (int k = 0; k < kMaxKeywords; ++k)
    if (std::memcmp(got.keywords[k], want.keywords[k], kKeywordSlotSize) != 0)
      failure << "; slot " << k << " \"" << got.keywords[k] << "\" against \"" << want.keywords[k] << "\"";
  for (int j = 0; j < kMaxResponses; ++j)
    if (got.responseOffsets[j] != want.responseOffsets[j])
      failure << "; offset " << j << " " << got.responseOffsets[j] << " against " << want.responseOffsets[j];
  return failure;
}

// Every group of the packed table, walked as the door walks it (and each also by its index,
// when asked), against the full decode of the same bytes; the pool's bytes past its groups
// are zero.
testing::AssertionResult sameAsFullDecode(const CompactKeywordTable& table, const std::string& file,
                                          bool byIndex = false) {
  static KeywordTable full;
  decodeTable(reinterpret_cast<const uint8_t*>(file.data()), file.size(), full);
  KeywordGroup walked, indexed;
  int at = 0;
  for (int g = 0; g < kMaxGroups; ++g) {
    at = unpackGroup(table, at, walked);
    KeywordGroup want = readByTheDoor(full.groups[g]);
    testing::AssertionResult same = sameGroup(walked, want);
    if (same && byIndex) {
      compactGroup(table, g, indexed);
      same = sameGroup(indexed, want);
    }
    if (!same) return testing::AssertionFailure() << "group " << g << ": " << same.message();
  }
  if (at != table.used) return testing::AssertionFailure() << "the walk ends at " << at << ", not " << table.used;
  for (int b = table.used; b < kCompactPoolSize; ++b)
    if (table.pool[b]) return testing::AssertionFailure() << "pool byte " << b << " of the tail written";
  return testing::AssertionSuccess();
}

std::string compiled(const std::string& script) {
  ScratchDir dir;
  Compiled out = compileScript(dir, script);
  EXPECT_EQ(out.result, 0);
  return out.kwd;
}

std::string sampleTable() {
  static const std::string kwd = compiled(readFile(ZOLVARA_SOURCE_DIR "/data/zOLVARA.TXT"));
  return kwd;
}

std::string largestTable() {
  static const std::string kwd = compiled(largestScript());
  return kwd;
}

// Counts 255 and 255, no NUL in any slot, every offset 0xFFFFFFFF: the most a record holds.
std::string unterminatedRecord() {
  std::string r = recordBytes({}, {});
  r[0] = r[1] = '\xFF';
  for (int b = 2; b < 162; ++b) r[b] = 'Z';
  for (int b = 162; b < 202; ++b) r[b] = '\xFF';
  return r;
}

// The damage a table can hold, each record as it comes, between groups that are whole.
std::string oddRecords() {
  std::string eleven = recordBytes({"HI", "", "THERE"}, {5, 6});
  eleven[0] = eleven[1] = 11;
  std::memcpy(&eleven[2 + 3], "junk", 4);  // bytes after the NUL of "HI"
  for (int b = 2 + 16 * 9; b < 162 + 8; ++b) eleven[b] = 'q';  // slot 9 and offsets 2 on
  std::string fallbackWithoutKeywords = recordBytes({"NO KEYWORD"}, {1, 2});
  fallbackWithoutKeywords[0] = 0;  // only the fallback reads slot 0 here
  std::string keywordsWithoutResponses = recordBytes({"ZEBRA", "YAK"}, {});
  for (int b = 162; b < 202; ++b) keywordsWithoutResponses[b] = '\xAB';
  std::string zeroCountsWithJunk = recordBytes({}, {});
  for (int b = 2; b < 202; ++b) zeroCountsWithJunk[b] = 'J';
  std::string whole = recordBytes({"AFTER", "ABCDEFGHIJKLMNO"}, {9, 0x01020304u});
  return unterminatedRecord() + eleven + fallbackWithoutKeywords + keywordsWithoutResponses +
         zeroCountsWithJunk + whole + std::string(202, '\0') + whole + zeroCountsWithJunk;
}

std::string repeated(const std::string& record) {
  std::string t;
  for (int g = 0; g < kMaxGroups; ++g) t += record;
  return t;
}

struct TableCase {
  const char* name;
  std::string file;
};

const std::vector<TableCase>& tableCases() {
  static const std::vector<TableCase> cases = {
      {"the sample", sampleTable()},
      {"the largest script", largestTable()},
      {"200 records each as large as a record gets", repeated(unterminatedRecord())},
      {"odd records", oddRecords()},
      {"odd records and bytes past the table", oddRecords() + std::string(40400, '\x7F')},
      {"zero records only", std::string(40400, '\0')},
      {"no bytes", ""},
  };
  return cases;
}

// The table over one full of leftovers, decoded from memory, mapped, and read in pieces.
class CompactTable : public testing::Test {
 protected:
  void fill(const std::string& file, int way) {
    std::memset(&table, 0x55, sizeof table);
    if (way == 0) {
      decodeCompactTable(reinterpret_cast<const uint8_t*>(file.data()), file.size(), table);
      return;
    }
    writeFile(dir / "zOLVARA.KWD", file);
    int fd = open((dir / "zOLVARA.KWD").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    readCompactKeywordTable(fd, way == 1 ? static_cast<int64_t>(file.size()) : -1, table);
    close(fd);
  }
  static constexpr const char* kWays[] = {"decoded", "mapped", "read in pieces"};
  ScratchDir dir;
  static CompactKeywordTable table;
};

CompactKeywordTable CompactTable::table;

TEST_F(CompactTable, GivesBackWhatTheDoorReadsOfTheFullDecode) {
  for (const TableCase& c : tableCases())
    for (int way = 0; way < 3; ++way) {
      fill(c.file, way);
      EXPECT_TRUE(sameAsFullDecode(table, c.file, true)) << c.name << ", " << kWays[way];
    }
}

// Cut at every record's start and inside records: in the counts, in the first slot, at the
// offsets' start, in an offset, one byte before the end.
TEST_F(CompactTable, FilesCutAnywhereReadAsTheirFullDecode) {
  const size_t kInside[] = {0, 1, 7, 161, 162, 165, 201};
  for (const std::string& file : {sampleTable(), oddRecords()}) {
    for (size_t start = 0; start <= file.size(); start += kGroupRecordSize)
      for (size_t inside : kInside) {
        if (start + inside > file.size()) continue;
        std::string cut = file.substr(0, start + inside);
        for (int way = 0; way < 3; ++way) {
          fill(cut, way);
          ASSERT_TRUE(sameAsFullDecode(table, cut)) << cut.size() << " bytes, " << kWays[way];
        }
      }
  }
}

TEST_F(CompactTable, TheLargestTablesFillThePoolExactly) {
  for (const std::string& file : {largestTable(), repeated(unterminatedRecord())}) {
    fill(file, 1);
    EXPECT_EQ(table.used, kCompactPoolSize);
  }
}

// A table read over another is the one a fresh read gives, its every byte: nothing of the
// earlier groups is left in the pool.
TEST_F(CompactTable, ASecondReadLeavesNothingOfTheFirst) {
  static CompactKeywordTable fresh;
  for (const TableCase& first : tableCases())
    for (const std::string& second : {sampleTable(), oddRecords(), std::string()}) {
      std::memset(&fresh, 0, sizeof fresh);
      decodeCompactTable(reinterpret_cast<const uint8_t*>(second.data()), second.size(), fresh);
      fill(first.file, 1);
      decodeCompactTable(reinterpret_cast<const uint8_t*>(second.data()), second.size(), table);
      EXPECT_EQ(std::memcmp(&table, &fresh, sizeof table), 0) << first.name << ", then " << second.size() << " bytes";
    }
}

// What the door writes of its table for the sample: one page, the table starting one.
TEST_F(CompactTable, TheSampleTakesOnePage) {
  fill(sampleTable(), 1);
  EXPECT_LE(offsetof(CompactKeywordTable, pool) + static_cast<size_t>(table.used), 4096u);
}

}  // namespace
