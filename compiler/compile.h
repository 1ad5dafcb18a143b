// The keyword compiler: one pass over zOLVARA.TXT in the current directory, writing
// zOLVARA.NDX while it reads and zOLVARA.KWD at the end, both under temporary names that are
// renamed into place once both are whole.
#pragma once
#include <cstdint>
#include <cstdio>

#include "keywords/keywords.h"

constexpr int kSourceLineSize = 256;  // 254 bytes of a script line and the NUL

constexpr const char* kScriptName = "zOLVARA.TXT";
constexpr const char* kKwdName = "zOLVARA.KWD";
constexpr const char* kNdxName = "zOLVARA.NDX";

// What compileKeywords returns, and the program's exit status.
constexpr int kCompileDone = 0;
constexpr int kScriptNotFound = 1;
constexpr int kDatabaseNotWritten = 2;  // a database file could not be created or written

struct CompilerState {
  KeywordTable table;
  int16_t currentGroup;    // -1 before the first header
  int16_t groupResponses;  // responses taken into the current group
  uint32_t ndxOffset;      // bytes written to zOLVARA.NDX = offset of the next response
  char line[kSourceLineSize];
  FILE* script;
  FILE* ndx;
  bool scriptEnded;       // the end of the script was met while the last line was read
  bool lineContinues;     // the last piece was cut at 254 bytes: the next one is the same line
  uint32_t lineNumber;    // physical line of the script, for messages
  uint32_t groupLine;     // line of the current group's header
  int writeError;         // errno of the first failed write to zOLVARA.NDX, 0 if none
};

extern CompilerState compiler;

// Start values: empty table, no group, no files.
void resetCompiler();

// 0 both database files written, 1 the script cannot be opened (nothing else touched),
// 2 a database file could not be created or written (reported on standard error).
int compileKeywords();

// One piece of a script line from compiler.script: up to and including LF, at most 254
// bytes, NUL bytes and the blanks before the text left out (they do not count).
void readSourceLine(char* buffer);
void startGroup(const char* line);
void addResponse(const char* line);
void closeGroup();
