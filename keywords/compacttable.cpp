// Packing the keyword table's groups one after another and giving one back as a whole group.
// A group is packed from its decoded record, so that counts above 10 and slots without a NUL
// read exactly as decodeGroup has them.
#include "keywords/compacttable.h"

#include <cstring>

namespace {

constexpr int kOffsetSize = 4;

// The slots the door reads: those safeKeywordCount allows, and slot 0 of any group that ends
// no table (the fallback looks at it whatever the keyword count); none of a group that does.
int storedSlots(const KeywordGroup& group) {
  if (countWord(group) == 0) return 0;
  int count = safeKeywordCount(group);
  return count > 0 ? count : 1;
}

void packGroup(const KeywordGroup& group, uint8_t* pool, int& at) {
  pool[at++] = group.keywordCount;
  pool[at++] = group.responseCount;
  for (int k = 0; k < storedSlots(group); ++k) {
    size_t length = std::strlen(group.keywords[k]) + 1;  // decodeGroup ended every slot
    std::memcpy(pool + at, group.keywords[k], length);
    at += static_cast<int>(length);
  }
  for (int j = 0; j < safeResponseCount(group); ++j) {
    std::memcpy(pool + at, &group.responseOffsets[j], kOffsetSize);
    at += kOffsetSize;
  }
}

}  // namespace

int unpackGroup(const CompactKeywordTable& table, int at, KeywordGroup& group) {
  std::memset(&group, 0, sizeof group);
  if (at < 0 || at >= table.used) return at;
  const uint8_t* pool = table.pool;
  group.keywordCount = pool[at++];
  group.responseCount = pool[at++];
  for (int k = 0; k < storedSlots(group); ++k) {
    const char* text = reinterpret_cast<const char*>(pool + at);
    size_t length = strnlen(text, kKeywordSlotSize - 1);
    std::memcpy(group.keywords[k], text, length);
    at += static_cast<int>(length) + 1;
  }
  for (int j = 0; j < safeResponseCount(group); ++j) {
    std::memcpy(&group.responseOffsets[j], pool + at, kOffsetSize);
    at += kOffsetSize;
  }
  return at;
}

void compactGroup(const CompactKeywordTable& table, int index, KeywordGroup& group) {
  int at = 0;
  for (int g = 0; g < index; ++g) at = unpackGroup(table, at, group);
  unpackGroup(table, at, group);
}

void beginCompactFill(CompactKeywordTable& table, CompactFill& fill) {
  fill = {&table, 0, 0, 0};
}

void addCompactRecord(CompactFill& fill, const uint8_t* record) {
  // The 200 records take at most their 202 bytes each: the pool holds them all.
  if (fill.records++ >= kMaxGroups) return;
  if (record[0] == 0 && record[1] == 0) {
    ++fill.emptyAfter;
    return;
  }
  uint8_t* pool = fill.table->pool;
  for (; fill.emptyAfter > 0; --fill.emptyAfter) {
    pool[fill.at++] = 0;
    pool[fill.at++] = 0;
  }
  KeywordGroup group;
  decodeGroup(record, group);
  packGroup(group, pool, fill.at);
}

void endCompactFill(CompactFill& fill) {
  CompactKeywordTable& table = *fill.table;
  table.used = fill.at;
  // An earlier table's groups may reach further. Reading the tail leaves pages nobody wrote
  // shared with the system's zero page; only the leftovers are written.
  int last = kCompactPoolSize;
  while (last > fill.at && table.pool[last - 1] == 0) --last;
  if (last > fill.at) std::memset(table.pool + fill.at, 0, static_cast<size_t>(last - fill.at));
}

void decodeCompactTable(const uint8_t* bytes, size_t count, CompactKeywordTable& table) {
  CompactFill fill;
  beginCompactFill(table, fill);
  uint8_t record[kGroupRecordSize];
  for (int i = 0; i < kMaxGroups; ++i) {
    recordOf(bytes, count, i, record);
    addCompactRecord(fill, record);
  }
  endCompactFill(fill);
}
