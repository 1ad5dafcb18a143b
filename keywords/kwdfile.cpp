// Loading zOLVARA.KWD into the door's table, once at start.
#include <cstdio>
#include <cstring>

#include "keywords/keywords.h"
#include "platform/files.h"

bool loadKeywordTable(const char* path, KeywordTable& table) {
  FILE* file = openCaseless(path, "rb");
  if (file == nullptr) return false;
  std::memset(&table, 0, sizeof table);
  // Record by record, so that no 40400-byte buffer is needed. A short file leaves the
  // records it does not cover zero; nothing past the 200th record is read.
  for (int i = 0; i < kMaxGroups; ++i) {
    uint8_t record[kGroupRecordSize] = {};
    size_t got = std::fread(record, 1, kGroupRecordSize, file);
    if (got == 0) break;
    decodeGroup(record, table.groups[i]);
    if (got < kGroupRecordSize) break;
  }
  std::fclose(file);
  return true;
}
