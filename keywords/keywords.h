// The keyword database shared by the compiler and the door: zOLVARA.KWD, a table of 200
// records of 202 bytes, and zOLVARA.NDX, the response lines one after another.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kMaxKeywords = 10;
constexpr int kMaxResponses = 10;
constexpr int kKeywordSlotSize = 16;  // at most 15 characters and the NUL
constexpr int kMaxGroups = 200;
constexpr int kGroupRecordSize = 202;
constexpr int kTableFileSize = kMaxGroups * kGroupRecordSize;  // 40400
constexpr int kResponseLineMax = 254;                          // line end included
// The letters of the macros a response line may hold after "@", in either case.
constexpr char kMacroLetters[] = "BCEKLRSUY";

// One record as the programs work with it. On disk: keywordCount at 0, responseCount at 1,
// keyword slot k at 2 + 16 k, response offset j at 162 + 4 j (little-endian).
struct KeywordGroup {
  uint8_t keywordCount;
  uint8_t responseCount;
  char keywords[kMaxKeywords][kKeywordSlotSize];
  uint32_t responseOffsets[kMaxResponses];
};

struct KeywordTable {
  KeywordGroup groups[kMaxGroups];
};

// keywordCount + 256 responseCount; a zero word ends the table.
uint16_t countWord(const KeywordGroup& group);

// Byte-exact on any host.
void encodeGroup(const KeywordGroup& group, uint8_t* record);
void decodeGroup(const uint8_t* record, KeywordGroup& group);
void encodeTable(const KeywordTable& table, uint8_t* bytes);  // 40400 bytes
// Records the bytes do not cover read as zero. Counts above 10 are kept as stored; every
// keyword slot is NUL-terminated within its 16 bytes.
void decodeTable(const uint8_t* bytes, size_t count, KeywordTable& table);
// Record index of the first count bytes into record (202 bytes): what they do not cover reads
// as zero.
void recordOf(const uint8_t* bytes, size_t count, int index, uint8_t* record);

// Counts as the door may use them: never above 10.
int safeKeywordCount(const KeywordGroup& group);
int safeResponseCount(const KeywordGroup& group);

// Reads up to the first 40400 bytes of the file into the table; records the file does not
// cover read as zero. Only the groups whose record holds something, or that were not zero, are
// written. False when it cannot be opened.
bool loadKeywordTable(const char* path, KeywordTable& table);
// The same from an open descriptor whose length fstat gave as size: the file is mapped (one
// call, and one to unmap it). A size below 0 (not known), or a file that cannot be mapped, is
// read in pieces. The file must not be cut short meanwhile: the database is replaced whole,
// never rewritten in place.
void readKeywordTable(int fd, int64_t size, KeywordTable& table);

// One response line at offset: up to and including the first LF, at most 254 bytes, or to the
// end of the file. Writes a NUL-terminated text into line (256 bytes) and returns its length.
// An offset at or past the end of the file, or a file that cannot be opened, gives "".
int readResponseLine(const char* ndxPath, uint32_t offset, char* line);
// The same from an open descriptor (-1 gives "").
int readResponseLineAt(int fd, uint32_t offset, char* line);

// The door's response file, opened once and kept. openResponseFile opens ndxPath (any letter
// case) at start-up; readResponse reads from that descriptor, and opens ndxPath first only
// when it was not the path opened (a missing file stays missing: its replies are empty).
constexpr int kResponsePathSize = 256;
// openResponseFile gives 0, or the errno of an open that failed.
int openResponseFile(const char* ndxPath);
void closeResponseFile();
int readResponse(const char* ndxPath, uint32_t offset, char* line);
