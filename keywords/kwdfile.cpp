// Loading zOLVARA.KWD into a keyword table. The file is mapped, not read: a read would write
// every byte of the table, the zero records too, and make all its pages the process's own;
// from the mapping only the records that hold something are written, so that the table's
// pages for the records a script leaves unused stay the system's shared zero page.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "keywords/keywords.h"
#include "platform/files.h"

namespace {

// A table read without a mapping goes in pieces of this many records (4040 bytes).
constexpr int kPieceRecords = 20;
static_assert(kMaxGroups % kPieceRecords == 0, "the pieces cover the table");

bool allZero(const void* memory, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(memory);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i]) return false;
  return true;
}

// Records first .. first + count - 1 from bytes, of which got were read; a record the bytes
// cover only in part reads its missing tail as zero. A zero record writes its group only when
// the group is not zero already.
void takeRecords(const uint8_t* bytes, size_t got, int first, int count, KeywordTable& table) {
  for (int i = 0; i < count; ++i) {
    KeywordGroup& group = table.groups[first + i];
    size_t start = static_cast<size_t>(i) * kGroupRecordSize;
    uint8_t record[kGroupRecordSize] = {};
    if (start < got) std::memcpy(record, bytes + start, got - start < sizeof record ? got - start : sizeof record);
    if (!allZero(record, sizeof record)) decodeGroup(record, group);
    else if (!allZero(&group, sizeof group)) std::memset(&group, 0, sizeof group);
  }
}

void readInPieces(int fd, KeywordTable& table) {
  uint8_t piece[kPieceRecords * kGroupRecordSize];
  bool ended = false;
  for (int first = 0; first < kMaxGroups; first += kPieceRecords) {
    size_t got = ended ? 0 : readFileAt(fd, piece, sizeof piece, static_cast<uint64_t>(first) * kGroupRecordSize);
    ended = got < sizeof piece;
    takeRecords(piece, got, first, kPieceRecords, table);
  }
}

}  // namespace

void readKeywordTable(int fd, int64_t size, KeywordTable& table) {
  if (size < 0) {
    readInPieces(fd, table);
    return;
  }
  size_t length = size < kTableFileSize ? static_cast<size_t>(size) : kTableFileSize;
  if (length == 0) {
    takeRecords(nullptr, 0, 0, kMaxGroups, table);
    return;
  }
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    readInPieces(fd, table);
    return;
  }
  takeRecords(static_cast<const uint8_t*>(mapped), length, 0, kMaxGroups, table);
  munmap(mapped, length);
}

bool loadKeywordTable(const char* path, KeywordTable& table) {
  struct stat opened;
  int fd = openCaselessFile(path, &opened);  // the opener's look gives the length
  if (fd < 0) return false;
  readKeywordTable(fd, static_cast<int64_t>(opened.st_size), table);
  close(fd);
  return true;
}
