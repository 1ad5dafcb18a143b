// Loading zOLVARA.KWD into the door's table, once at start.
#include <unistd.h>

#include <cstring>

#include "keywords/keywords.h"
#include "platform/files.h"

// The table's own memory takes the file's bytes at its end, and each record is decoded forward
// from there: a group is at least as long as its record, so a group written never reaches the
// records after it.
static_assert(sizeof(KeywordGroup) >= kGroupRecordSize, "a group is decoded over its own record");
static_assert(sizeof(KeywordTable) == kMaxGroups * sizeof(KeywordGroup), "the groups fill the table");

void readKeywordTable(int fd, KeywordTable& table) {
  constexpr size_t kSpare = sizeof(KeywordTable) - kTableFileSize;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&table) + kSpare;
  size_t got = readFileAt(fd, bytes, kTableFileSize, 0);
  for (int i = 0; i < kMaxGroups; ++i) {
    uint8_t record[kGroupRecordSize] = {};
    size_t start = static_cast<size_t>(i) * kGroupRecordSize;
    if (start < got) std::memcpy(record, bytes + start, got - start < sizeof record ? got - start : sizeof record);
    decodeGroup(record, table.groups[i]);
  }
}

bool loadKeywordTable(const char* path, KeywordTable& table) {
  int fd = openCaselessFile(path);
  if (fd < 0) return false;
  readKeywordTable(fd, table);
  close(fd);
  return true;
}
