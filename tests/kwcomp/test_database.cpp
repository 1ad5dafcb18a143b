// The record layout, and the door's side of the database: loading the table and reading
// one response, also from damaged files.
#include <cstring>
#include <string>
#include <vector>

#include "keywords/keywords.h"
#include "tests/kwcomp/kwcomp_fixture.h"

using namespace std::string_literals;

namespace {

// Takes at most 10 keywords of at most 15 characters, since strcpy adds a NUL to a 16-byte slot,
// and at most 10 offsets. Nothing here checks that.
KeywordGroup makeGroup(const std::vector<const char*>& keywords,
                       const std::vector<uint32_t>& offsets) {
  KeywordGroup g;
  // Unused slots and the bytes after each keyword's NUL must be zero, because they are encoded and
  // compared as well.
  std::memset(&g, 0, sizeof g);
  g.keywordCount = static_cast<uint8_t>(keywords.size());
  g.responseCount = static_cast<uint8_t>(offsets.size());
  for (size_t k = 0; k < keywords.size(); ++k) std::strcpy(g.keywords[k], keywords[k]);
  for (size_t j = 0; j < offsets.size(); ++j) g.responseOffsets[j] = offsets[j];
  return g;
}

// The record is 202 bytes: 2 counts, 10 slots of 16 and 10 offsets of 4. Tests compare this form
// and not the struct's memory, whose layout is the compiler's choice.
std::string encoded(const KeywordGroup& g) {
  std::string bytes(202, '\0');
  encodeGroup(g, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

// The 200 records of 202 bytes in one string, so that one comparison covers all the groups, also
// those a test does not mention.
std::string encoded(const KeywordTable& t) {
  std::string bytes(40400, '\0');
  encodeTable(t, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

TEST(Record, EncodesFieldByFieldLittleEndian) {
  KeywordGroup g = makeGroup({"HELLO", " HOW ARE YOU", "ABCDEFGHIJKLMNO"},
                             {0, 0x1234, 0x01020304u});
  EXPECT_EQ(countWord(g), 0x0303);
  // Offset 0x01020304 has four different bytes, so a wrong byte order cannot pass; in the record
  // it must read 04 03 02 01.
  EXPECT_EQ(encoded(g), recordBytes({"HELLO", " HOW ARE YOU", "ABCDEFGHIJKLMNO"},
                                    {0, 0x1234, 0x01020304u}));
}

TEST(Record, FullRecordRoundTrips) {
  std::vector<const char*> keywords = {"K0", "K1", "K2", "K3", "K4",
                                       "K5", "K6", "K7", "K8", "ABCDEFGHIJKLMNO"};
  std::vector<uint32_t> offsets = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFFu};
  KeywordGroup g = makeGroup(keywords, offsets);
  EXPECT_EQ(countWord(g), 0x0A0A);
  std::string bytes = encoded(g);
  KeywordGroup back;
  // Leftovers instead of zeros: a field that decodeGroup failed to set would keep 0x55 and differ
  // below.
  std::memset(&back, 0x55, sizeof back);
  decodeGroup(reinterpret_cast<const uint8_t*>(bytes.data()), back);
  EXPECT_EQ(countWord(back), 0x0A0A);
  // Compares whole slots, so the zeros after "K0" and its NUL count too, which a string comparison
  // would not see.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(std::memcmp(back.keywords[k], g.keywords[k], 16), 0) << k;
  for (int j = 0; j < 10; ++j) EXPECT_EQ(back.responseOffsets[j], offsets[j]) << j;
}

TEST(Record, CountWordOfThreeKeywordsTwoResponses) {
  // Keywords are the low byte and responses the high one: 2 * 256 + 3. The counts differ on
  // purpose, as equal ones such as 0x0303 would hide a swap.
  EXPECT_EQ(countWord(makeGroup({"A", "B", "C"}, {0, 30})), 0x0203);
  EXPECT_EQ(countWord(makeGroup({}, {})), 0);
}

TEST(Record, DamagedRecordStaysWithinItsSlots) {
  std::string bytes = recordBytes({}, {});
  bytes[0] = '\xFF';
  bytes[1] = '\xFF';
  for (int b = 0; b < 16; ++b) bytes[2 + b] = 'A';  // slot 0 without its NUL
  // The first byte of slot 1. If slot 0 were read on past its end, its text would be sixteen A's
  // followed by this B.
  bytes[2 + 16] = 'B';
  KeywordGroup g;
  decodeGroup(reinterpret_cast<const uint8_t*>(bytes.data()), g);
  EXPECT_EQ(g.keywordCount, 0xFF);  // kept as stored
  // The stored 255 is cut to the 10 slots there are, so code that loops up to this count stays
  // inside the array.
  EXPECT_EQ(safeKeywordCount(g), 10);
  EXPECT_EQ(safeResponseCount(g), 10);
  // Fifteen letters, not sixteen: decoding gives the slot's last byte to the NUL.
  EXPECT_STREQ(g.keywords[0], "AAAAAAAAAAAAAAA");
  EXPECT_STREQ(g.keywords[1], "B");
}

TEST(Table, DecodeReadsUncoveredBytesAsZero) {
  // The second record is cut inside its keywords: its counts survive, its offsets do not.
  std::string file = recordBytes({"ONE"}, {7}) + recordBytes({"TWO"}, {9}).substr(0, 100);
  KeywordTable t;
  std::memset(&t, 0x55, sizeof t);
  decodeTable(reinterpret_cast<const uint8_t*>(file.data()), file.size(), t);
  // The cut record keeps its 2 count bytes and 98 bytes of keywords. Offsets start at byte 162 of
  // a record, so the stored 9 is lost and must decode as 0, although the response count still says
  // 1.
  EXPECT_TRUE(sameBytes(encoded(t), tableBytes({file})));
}

// gtest builds the fixture anew for each test, so each starts with an empty directory and a table
// full of leftovers.
class LoadTable : public testing::Test {
 protected:
  LoadTable() { std::memset(&table, 0x55, sizeof table); }  // no leftovers may survive a load
  ScratchDir dir;
  KeywordTable table;
};

TEST_F(LoadTable, OneRecordFileGivesOneGroupAnd199Zero) {
  writeFile(dir / "zOLVARA.KWD", recordBytes({"HELLO", "HI"}, {0, 15}));
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  EXPECT_EQ(countWord(table.groups[0]), 0x0202);
  EXPECT_EQ(table.groups[0].responseOffsets[1], 15u);
  EXPECT_TRUE(sameBytes(encoded(table), tableBytes({recordBytes({"HELLO", "HI"}, {0, 15})})));
}

TEST_F(LoadTable, BytesPast40400Ignored) {
  std::vector<std::string> records;
  // All 200 groups are in use, the last with offset 199, so the table ends exactly where the extra
  // bytes begin.
  for (int i = 0; i < 200; ++i) records.push_back(recordBytes({"G"}, {static_cast<uint32_t>(i)}));
  std::string file = tableBytes(records) + std::string(500, '\xFF');
  writeFile(dir / "zOLVARA.KWD", file);
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  EXPECT_TRUE(sameBytes(encoded(table), file.substr(0, 40400)));
}

TEST_F(LoadTable, ShortAndEmptyFiles) {
  // The literal is split before "B" because a hex escape takes in every hex digit that follows,
  // and B is one. The second record thus has both counts 1, one letter and nothing else.
  writeFile(dir / "zOLVARA.KWD", recordBytes({"A"}, {3}) + "\x01\x01" "B");
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  EXPECT_TRUE(sameBytes(encoded(table), tableBytes({recordBytes({"A"}, {3}) + "\x01\x01" "B"})));

  writeFile(dir / "zOLVARA.KWD", "");
  // An empty file is a valid table of zero groups, unlike a missing one, which fails. The groups
  // of the load above must be gone.
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  EXPECT_TRUE(sameBytes(encoded(table), std::string(40400, '\0')));
}

// The door maps the file when fstat gave its length and reads it in pieces of 20 records when
// not: both give the same table, whatever the length, over a table full of leftovers.
TEST_F(LoadTable, MappedAndReadInPiecesGiveTheSameTable) {
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.push_back(recordBytes({"G"}, {static_cast<uint32_t>(i)}));
  // tableBytes pads to the full table; the cut leaves 21 records, one more than a piece holds, so
  // the last comes from a second read.
  std::string twentyOne = tableBytes(many).substr(0, 21 * 202);
  const std::string files[] = {
      "",
      recordBytes({"HELLO", "HI"}, {0, 15}),
      twentyOne.substr(0, 20 * 202),         // exactly one piece
      twentyOne.substr(0, 20 * 202 + 5),     // a record cut at the start of the second piece
      twentyOne,
      std::string(202, '\0') + recordBytes({"AFTER A ZERO RECORD"}, {1}),
      tableBytes({twentyOne}) + std::string(300, '\xFF'),  // bytes past 40400
  };
  for (const std::string& file : files) {
    writeFile(dir / "zOLVARA.KWD", file);
    // What either way must give: the file cut at 40400 bytes, or filled up with zeros to that
    // length.
    std::string want = tableBytes({file.substr(0, 40400)});
    for (bool sizeKnown : {true, false}) {
      // Without this the second pass would start from the right answer of the first, and a read
      // that did nothing would pass.
      std::memset(&table, 0x55, sizeof table);
      int fd = open((dir / "zOLVARA.KWD").c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // A length of -1 means it is not known and selects reading in pieces.
      readKeywordTable(fd, sizeKnown ? static_cast<int64_t>(file.size()) : -1, table);
      close(fd);
      EXPECT_TRUE(sameBytes(encoded(table), want)) << file.size() << " bytes, size known " << sizeKnown;
    }
  }
}

TEST_F(LoadTable, DamagedCountsAreSafe) {
  std::string record = recordBytes({}, {});
  record[0] = '\xFF';
  record[1] = '\xFF';
  for (int b = 2; b < 162; ++b) record[b] = 'Z';  // no NUL in any slot
  writeFile(dir / "zOLVARA.KWD", record);
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  const KeywordGroup& g = table.groups[0];
  EXPECT_EQ(safeKeywordCount(g), 10);
  EXPECT_EQ(safeResponseCount(g), 10);
  // Without a NUL set by the decoding, strlen would run on from slot to slot.
  for (int k = 0; k < 10; ++k) EXPECT_EQ(std::strlen(g.keywords[k]), 15u) << k;
  EXPECT_EQ(countWord(table.groups[1]), 0);
}

TEST_F(LoadTable, MissingFileFails) {
  EXPECT_FALSE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
}

TEST_F(LoadTable, FindsFileCopiedInOtherLetterCase) {
  writeFile(dir / "zolvara.kwd", recordBytes({"X"}, {0}));
  ASSERT_TRUE(loadKeywordTable((dir / "zOLVARA.KWD").c_str(), table));
  EXPECT_EQ(countWord(table.groups[0]), 0x0101);
}

// One read: offset is a byte position in file, and expected gives both the text and, by its size,
// the length to be returned.
struct ReadCase {
  const char* name;
  std::string file;
  uint32_t offset;
  std::string expected;
};

const std::string k254(254, 'a');
const std::string k300(300, 'b');

// The offset need not be the start of a line: 1 in "Hi" gives "i" and the line end. The largest
// offset does not fit a signed 32-bit number, so it also catches a conversion that would turn it
// negative.
const ReadCase kReads[] = {
    {"FirstLine", "Hi\r\nthere\r\n", 0, "Hi\r\n"},
    {"SecondLine", "Hi\r\nthere\r\n", 4, "there\r\n"},
    {"InsideALine", "Hi\r\nthere\r\n", 1, "i\r\n"},
    {"LoneLineFeed", "\nnext\n", 0, "\n"},
    {"LastLineWithoutLineEnd", "Hi\r\nbye", 4, "bye"},
    {"Exactly254WithoutLineEnd", k254 + "next\r\n", 0, k254},
    {"LongLineCutAt254", k300 + "\r\n", 0, k300.substr(0, 254)},
    {"AtEnd", "Hi\r\n", 4, ""},
    {"PastEnd", "Hi\r\n", 1000, ""},
    {"LargestOffset", "Hi\r\n", 0xFFFFFFFFu, ""},
    {"NulEndsDamagedText", "ab\0cd\r\n"s, 0, "ab"},
};

// Names the case instead of dumping the record's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadResponse : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadResponse, ReadsOneLine) {
  const ReadCase& c = GetParam();
  ScratchDir dir;
  writeFile(dir / "zOLVARA.NDX", c.file);
  char line[256];
  // A missing NUL would show as q's after the expected text.
  std::memset(line, 'q', sizeof line);
  int length = readResponseLine((dir / "zOLVARA.NDX").c_str(), c.offset, line);
  EXPECT_EQ(std::string(line), c.expected);
  // The length leaves out the NUL and stops at one in the file: "ab" before a NUL gives 2.
  EXPECT_EQ(length, static_cast<int>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Lines, ReadResponse, testing::ValuesIn(kReads),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReadResponseFile, MissingFileGivesEmptyText) {
  ScratchDir dir;
  // Text from an earlier read must be cleared on failure, or a caller that ignores the result
  // would use the old reply.
  char line[256] = "previous";
  EXPECT_EQ(readResponseLine((dir / "zOLVARA.NDX").c_str(), 0, line), 0);
  EXPECT_STREQ(line, "");
}

TEST(ReadResponseFile, FindsFileCopiedInOtherLetterCase) {
  ScratchDir dir;
  writeFile(dir / "ZOLVARA.NDX", "Hello\r\n");
  char line[256];
  // Five letters and CR LF: the line end is part of the text and of the length.
  EXPECT_EQ(readResponseLine((dir / "zOLVARA.NDX").c_str(), 0, line), 7);
  EXPECT_STREQ(line, "Hello\r\n");
}

}  // namespace
