// Loading zOLVARA.KWD into the door's table, once at start.
#include <unistd.h>

#include <cstring>

#include "keywords/keywords.h"
#include "platform/files.h"

namespace {
constexpr int kRecordsPerRead = 20;
}

bool loadKeywordTable(const char* path, KeywordTable& table) {
  int fd = openCaselessFile(path);
  if (fd < 0) return false;
  std::memset(&table, 0, sizeof table);
  // A few records at a time, so that no 40400-byte buffer is needed. A short file leaves
  // the records it does not cover zero; nothing past the 200th record is read.
  uint8_t bytes[kRecordsPerRead * kGroupRecordSize];
  for (int first = 0; first < kMaxGroups; first += kRecordsPerRead) {
    size_t got = readFileAt(fd, bytes, sizeof bytes, static_cast<uint64_t>(first) * kGroupRecordSize);
    for (int i = 0; i < kRecordsPerRead && static_cast<size_t>(i) * kGroupRecordSize < got; ++i) {
      uint8_t record[kGroupRecordSize] = {};
      size_t start = static_cast<size_t>(i) * kGroupRecordSize;
      size_t n = got - start < kGroupRecordSize ? got - start : kGroupRecordSize;
      std::memcpy(record, bytes + start, n);
      decodeGroup(record, table.groups[first + i]);
    }
    if (got < sizeof bytes) break;
  }
  close(fd);
  return true;
}
