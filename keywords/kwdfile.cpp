// Loading zOLVARA.KWD into a keyword table. The file is mapped, not read: a read would write
// every byte of a buffer as large as the file, the zero records too, and make all its pages
// the process's own; from the mapping only what the records that hold something need is
// written, so that the pages a script leaves unused stay the system's shared zero page.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "keywords/compacttable.h"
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

// Records first .. first + count - 1 of bytes, of which got were read, each to take(index,
// record).
template <typename Take>
void takeRecords(const uint8_t* bytes, size_t got, int first, int count, Take& take) {
  uint8_t record[kGroupRecordSize];
  for (int i = 0; i < count; ++i) {
    recordOf(bytes, got, i, record);
    take(first + i, record);
  }
}

template <typename Take>
void readInPieces(int fd, Take& take) {
  uint8_t piece[kPieceRecords * kGroupRecordSize];
  bool ended = false;
  for (int first = 0; first < kMaxGroups; first += kPieceRecords) {
    size_t got = ended ? 0 : readFileAt(fd, piece, sizeof piece, static_cast<uint64_t>(first) * kGroupRecordSize);
    ended = got < sizeof piece;
    takeRecords(piece, got, first, kPieceRecords, take);
  }
}

// Each of the table's 200 records in the file's order; those the file does not cover, or
// covers only in part, read their missing bytes as zero.
template <typename Take>
void readRecords(int fd, int64_t size, Take take) {
  if (size < 0) {
    readInPieces(fd, take);
    return;
  }
  size_t length = size < kTableFileSize ? static_cast<size_t>(size) : kTableFileSize;
  if (length == 0) {
    takeRecords(nullptr, 0, 0, kMaxGroups, take);
    return;
  }
  void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) {
    readInPieces(fd, take);
    return;
  }
  takeRecords(static_cast<const uint8_t*>(mapped), length, 0, kMaxGroups, take);
  munmap(mapped, length);
}

template <typename Table>
bool loadTable(const char* path, Table& table, void (*read)(int, int64_t, Table&)) {
  struct stat opened;
  int fd = openCaselessFile(path, &opened);  // the opener's look gives the length
  if (fd < 0) return false;
  read(fd, static_cast<int64_t>(opened.st_size), table);
  close(fd);
  return true;
}

}  // namespace

void readKeywordTable(int fd, int64_t size, KeywordTable& table) {
  // A zero record writes its group only when the group is not zero already.
  readRecords(fd, size, [&table](int index, const uint8_t* record) {
    KeywordGroup& group = table.groups[index];
    if (!allZero(record, kGroupRecordSize)) decodeGroup(record, group);
    else if (!allZero(&group, sizeof group)) std::memset(&group, 0, sizeof group);
  });
}

void readCompactKeywordTable(int fd, int64_t size, CompactKeywordTable& table) {
  CompactFill fill;
  beginCompactFill(table, fill);
  readRecords(fd, size, [&fill](int, const uint8_t* record) { addCompactRecord(fill, record); });
  endCompactFill(fill);
}

bool loadKeywordTable(const char* path, KeywordTable& table) {
  return loadTable(path, table, readKeywordTable);
}

bool loadCompactKeywordTable(const char* path, CompactKeywordTable& table) {
  return loadTable(path, table, readCompactKeywordTable);
}
