// Byte layout of zOLVARA.KWD. Fields are written one by one, little-endian, so that the file
// is the same on any host, whatever its byte order or structure padding.
#include <cstring>

#include "keywords/keywords.h"

namespace {

constexpr int kKeywordsAt = 2;
constexpr int kOffsetsAt = kKeywordsAt + kMaxKeywords * kKeywordSlotSize;  // 162

void putLittle32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t getLittle32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

uint16_t countWord(const KeywordGroup& group) {
  return static_cast<uint16_t>(group.keywordCount | group.responseCount << 8);
}

void encodeGroup(const KeywordGroup& group, uint8_t* record) {
  record[0] = group.keywordCount;
  record[1] = group.responseCount;
  for (int k = 0; k < kMaxKeywords; ++k) {
    for (int b = 0; b < kKeywordSlotSize; ++b) {
      record[kKeywordsAt + k * kKeywordSlotSize + b] = static_cast<uint8_t>(group.keywords[k][b]);
    }
  }
  for (int j = 0; j < kMaxResponses; ++j) {
    putLittle32(record + kOffsetsAt + 4 * j, group.responseOffsets[j]);
  }
}

void decodeGroup(const uint8_t* record, KeywordGroup& group) {
  group.keywordCount = record[0];
  group.responseCount = record[1];
  // The slots are bytes in both places: one copy, then the closing NULs.
  static_assert(sizeof group.keywords == kMaxKeywords * kKeywordSlotSize);
  std::memcpy(group.keywords, record + kKeywordsAt, sizeof group.keywords);
  for (int k = 0; k < kMaxKeywords; ++k) {
    // A damaged slot without its NUL must not run into the next slot when compared.
    group.keywords[k][kKeywordSlotSize - 1] = '\0';
  }
  // Byte by byte, whatever the host's order; the compiler makes each one load on x86.
  for (int j = 0; j < kMaxResponses; ++j) {
    group.responseOffsets[j] = getLittle32(record + kOffsetsAt + 4 * j);
  }
}

void encodeTable(const KeywordTable& table, uint8_t* bytes) {
  for (int i = 0; i < kMaxGroups; ++i) encodeGroup(table.groups[i], bytes + i * kGroupRecordSize);
}

void recordOf(const uint8_t* bytes, size_t count, int index, uint8_t* record) {
  size_t start = static_cast<size_t>(index) * kGroupRecordSize;
  size_t n = start >= count ? 0 : count - start < kGroupRecordSize ? count - start : kGroupRecordSize;
  if (n > 0) std::memcpy(record, bytes + start, n);
  std::memset(record + n, 0, kGroupRecordSize - n);
}

void decodeTable(const uint8_t* bytes, size_t count, KeywordTable& table) {
  for (int i = 0; i < kMaxGroups; ++i) {
    uint8_t record[kGroupRecordSize];
    recordOf(bytes, count, i, record);
    decodeGroup(record, table.groups[i]);
  }
}

int safeKeywordCount(const KeywordGroup& group) {
  return group.keywordCount > kMaxKeywords ? kMaxKeywords : group.keywordCount;
}

int safeResponseCount(const KeywordGroup& group) {
  return group.responseCount > kMaxResponses ? kMaxResponses : group.responseCount;
}
