// The keyword compiler: one pass over zOLVARA.TXT in the current directory, read whole, with
// the table and the responses built in memory and each database file written in one write at
// the end, under a temporary name that is renamed into place once both are whole. The directory
// is locked for the whole compilation.
#pragma once
#include <cstdint>
#include <cstdio>

#include "keywords/keywords.h"

constexpr int kSourceLineSize = 256;  // 254 bytes of a script line and the NUL
// The script is read in pieces of this size: the largest script the format holds is one.
constexpr int kScriptChunkSize = 1 << 20;
// The longest response file: every response of every group a whole line.
constexpr int kResponseFileMax = kMaxGroups * kMaxResponses * kResponseLineMax;

constexpr const char* kScriptName = "zOLVARA.TXT";
constexpr const char* kKwdName = "zOLVARA.KWD";
constexpr const char* kNdxName = "zOLVARA.NDX";

// What compileKeywords returns, and the program's exit status.
constexpr int kCompileDone = 0;
constexpr int kScriptNotFound = 1;
constexpr int kDatabaseNotWritten = 2;  // a database file could not be created or written

struct CompilerState {
  KeywordTable table;
  int currentGroup;        // -1 before the first header
  int groupResponses;      // responses taken into the current group
  uint32_t ndxOffset;      // bytes written to zOLVARA.NDX = offset of the next response
  char line[kSourceLineSize];
  int script;             // descriptor of zOLVARA.TXT
  uint64_t scriptLeft;    // bytes of the script not read yet, of the length it had when opened
  uint32_t chunkAt;       // next byte in chunk
  uint32_t chunkFilled;   // bytes in chunk
  int readError;          // errno of a failed read of the script, 0 if none
  bool scriptEnded;       // the end of the script was met while the last line was read
  bool lineContinues;     // the last piece was cut at 254 bytes: the next one is the same line
  uint32_t lineNumber;    // physical line of the script, for messages
  uint32_t groupLine;     // line of the current group's header
  char chunk[kScriptChunkSize];
  char ndx[kResponseFileMax];  // zOLVARA.NDX as it is built, ndxOffset bytes of it
};

extern CompilerState compiler;

// Start values: empty table, no group, no files.
void resetCompiler();

// 0 both database files written, 1 the script cannot be opened (nothing else touched),
// 2 a database file could not be created or written (reported on standard error).
int compileKeywords();

// One piece of a script line from the script: up to and including LF, at most 254
// bytes, NUL bytes and the blanks before the text left out (they do not count).
void readSourceLine(char* buffer);
void startGroup(const char* line);
void addResponse(const char* line);
void closeGroup();
