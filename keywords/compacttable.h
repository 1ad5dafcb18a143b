// The door's keyword table: the groups of zOLVARA.KWD packed one after another, each only as
// long as what it holds, so that a script's table is written on as few pages as it needs.
// The buffer is sized for the largest table; its unused tail is never written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "keywords/keywords.h"

// A group in the pool: keywordCount and responseCount as stored, then, unless both are zero,
// its keywords as NUL-terminated texts (safeKeywordCount of them, at least slot 0, which the
// fallback reads) and its response offsets (safeResponseCount of them, 4 bytes each, in the
// host's order). No group takes more than its record's 202 bytes.
constexpr int kCompactPoolSize = kMaxGroups * kGroupRecordSize;

struct CompactKeywordTable {
  int used;  // the pool's bytes that hold groups: up to the last group whose counts are not 0
  uint8_t pool[kCompactPoolSize];
};

// The group that starts at pool offset at (0: the first) as the full decode gives it, except
// that what the door never reads is zero: the slots and offsets past its counts, a slot's
// bytes after its NUL, and all but the counts of a group whose counts are both zero. Returns
// where the next group starts. At or past the end, a zero group and at again.
int unpackGroup(const CompactKeywordTable& table, int at, KeywordGroup& group);
// Group index (0 to 199) the same way: the groups before it are walked.
void compactGroup(const CompactKeywordTable& table, int index, KeywordGroup& group);

// Filling a table record by record, in the file's order: begin, the 200 records (past the
// file's end, zero records), end. Only the pool's bytes the groups take are written, and
// whatever an earlier table left after them is cleared, so that the table is the new one's.
struct CompactFill {
  CompactKeywordTable* table;
  int at;          // where the next group goes
  int emptyAfter;  // groups with both counts zero not yet written: only a later group needs them
  int records;     // records added
};
void beginCompactFill(CompactKeywordTable& table, CompactFill& fill);
void addCompactRecord(CompactFill& fill, const uint8_t* record);  // 202 bytes
void endCompactFill(CompactFill& fill);

// As decodeTable: records the bytes do not cover read as zero.
void decodeCompactTable(const uint8_t* bytes, size_t count, CompactKeywordTable& table);
// As readKeywordTable and loadKeywordTable, into the compact table.
void readCompactKeywordTable(int fd, int64_t size, CompactKeywordTable& table);
bool loadCompactKeywordTable(const char* path, CompactKeywordTable& table);
