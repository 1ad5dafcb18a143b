// One pass over the keyword script, read whole. The responses and the table are built in
// memory and each written to its file in one write at the end.
#include "compiler/compile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "compiler/directory.h"
#include "compiler/output.h"
#include "compiler/warnings.h"
#include "platform/files.h"

CompilerState compiler;

namespace {

enum class LineKind { Skipped, Header, Response };

struct FirstByteKind {
  char first;
  LineKind kind;
};

// The kind of a line by its first byte after the leading blanks; any other byte starts a
// response. A NUL first byte is a piece that held only blanks (cut from a longer line).
constexpr FirstByteKind kLineKinds[] = {
    {'\r', LineKind::Skipped}, {';', LineKind::Skipped}, {'#', LineKind::Skipped},
    {'\0', LineKind::Skipped}, {'[', LineKind::Header},
};

LineKind kindOf(const char* line) {
  for (const FirstByteKind& entry : kLineKinds) {
    if (entry.first == line[0]) return entry.kind;
  }
  return LineKind::Response;
}

bool isKeywordSeparator(char c) {
  return c == ',' || c == '[' || c == ']' || c == '\r' || c == '\n';
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// errno as the failed call left it; some stdio failures leave none.
int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

void reportFileError(const char* what, const char* name, int error) {
  std::fprintf(stderr, "kwcomp: cannot %s %s: %s\n", what, name, std::strerror(error));
}

}  // namespace

void resetCompiler() {
  // The buffers are filled before they are read; only the table and the counters start over.
  std::memset(&compiler.table, 0, sizeof compiler.table);
  compiler.currentGroup = -1;
  compiler.groupResponses = 0;
  compiler.ndxOffset = 0;
  compiler.line[0] = 0;
  compiler.script = -1;
  compiler.scriptLeft = 0;
  compiler.chunkAt = compiler.chunkFilled = 0;
  compiler.readError = 0;
  compiler.scriptEnded = compiler.lineContinues = false;
  compiler.lineNumber = compiler.groupLine = 0;
  resetWarnings();
}

namespace {

// The next piece of the script into the chunk, up to the length it had when opened: the
// largest script there can be comes in one read. False at its end or on an error.
bool fillChunk() {
  compiler.chunkAt = compiler.chunkFilled = 0;
  while (compiler.scriptLeft > 0 && compiler.script >= 0) {
    size_t want = compiler.scriptLeft < sizeof compiler.chunk ? compiler.scriptLeft : sizeof compiler.chunk;
    ssize_t n = read(compiler.script, compiler.chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) compiler.readError = errno;
    if (n <= 0) {
      compiler.scriptLeft = 0;  // cut short meanwhile: what was read is the script
      return false;
    }
    compiler.chunkFilled = static_cast<uint32_t>(n);
    compiler.scriptLeft -= static_cast<uint64_t>(n);
    return true;
  }
  return false;
}

int nextByte() {
  if (compiler.chunkAt == compiler.chunkFilled && !fillChunk()) return EOF;
  return static_cast<unsigned char>(compiler.chunk[compiler.chunkAt++]);
}

bool moreBytes() { return compiler.chunkAt < compiler.chunkFilled || fillChunk(); }

}  // namespace

namespace {

// The piece of a line that lies whole in the chunk, copied at once: blanks before the text
// skipped, then up to and including LF or 254 bytes, with no NUL among them. False (nothing
// but blanks taken) when the piece is not there whole or holds a NUL: the byte loop takes it.
bool takeWholePiece(char* buffer, int& length, bool& lineEnd) {
  const char* chunk = compiler.chunk;
  uint32_t at = compiler.chunkAt;
  while (at < compiler.chunkFilled && chunk[at] == ' ') ++at;
  compiler.chunkAt = at;
  uint32_t left = compiler.chunkFilled - at;
  uint32_t span = left < kResponseLineMax ? left : kResponseLineMax;
  const char* lf = static_cast<const char*>(std::memchr(chunk + at, '\n', span));
  uint32_t n = lf ? static_cast<uint32_t>(lf - (chunk + at)) + 1 : span;
  if ((lf == nullptr && span < kResponseLineMax) || std::memchr(chunk + at, '\0', n) != nullptr) return false;
  std::memcpy(buffer, chunk + at, n);
  compiler.chunkAt = at + n;
  length = static_cast<int>(n);
  lineEnd = lf != nullptr;
  return true;
}

}  // namespace

void readSourceLine(char* buffer) {
  if (!compiler.lineContinues) ++compiler.lineNumber;
  // NUL bytes cannot be stored (one would end the text early) and blanks before the text are
  // not stored: neither counts toward the 254 bytes of a piece. A piece cut before its line
  // end is then always 254 stored bytes, which is what the door reads back for it; a shorter
  // one would run into the next response.
  int length = 0;
  bool lineEnd = false;
  bool nulRemoved = false;
  bool whole = takeWholePiece(buffer, length, lineEnd);
  while (!whole && length < kResponseLineMax) {
    int c = nextByte();
    if (c == EOF) {
      compiler.scriptEnded = true;
      break;
    }
    if (c == '\0') {
      nulRemoved = true;
      continue;
    }
    if (c == ' ' && length == 0) continue;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') {
      lineEnd = true;
      break;
    }
  }
  // Cut at 254 bytes: when nothing follows, this piece too is a last line without a line end,
  // and is not compiled.
  if (!lineEnd && !compiler.scriptEnded && !moreBytes()) compiler.scriptEnded = true;
  bool cutHere = !lineEnd && !compiler.scriptEnded && !compiler.lineContinues;
  compiler.lineContinues = !lineEnd && !compiler.scriptEnded;
  if (cutHere) {
    // The door reads one response as at most 254 bytes: the rest comes as a reply of its own.
    buffer[length] = '\0';
    bool response = kindOf(buffer) == LineKind::Response;
    warnAt(compiler.lineNumber, "%s longer than %d bytes with its line end: the rest %s",
           response ? "reply" : "line", kResponseLineMax,
           response ? "reaches the caller as a reply of its own" : "is read as a line of its own");
  }
  if (nulRemoved && !compiler.scriptEnded) warnAt(compiler.lineNumber, "NUL byte removed");
  buffer[length] = '\0';
}

void startGroup(const char* line) {
  if (compiler.currentGroup >= 0 && countWord(compiler.table.groups[compiler.currentGroup]) == 0) {
    // The door's scan ends at a record with neither keywords nor responses.
    warnAt(compiler.groupLine,
           "group has neither keywords nor responses; the door stops at it and never uses "
           "the groups after it");
  }
  ++compiler.currentGroup;
  compiler.groupResponses = 0;
  compiler.groupLine = compiler.lineNumber;
  KeywordGroup& group = compiler.table.groups[compiler.currentGroup];
  std::memset(&group, 0, sizeof group);

  if (std::strchr(line, ']') == nullptr) warnAt(compiler.lineNumber, "group header without \"]\"");
  int stored = 0;
  bool droppedSaid = false;
  const char* p = line + 1;
  while (*p != '\0') {
    if (isKeywordSeparator(*p)) {
      ++p;
      continue;
    }
    const char* start = p;
    while (*p != '\0' && !isKeywordSeparator(*p)) ++p;
    if (stored == kMaxKeywords) {  // keywords after the tenth are dropped
      if (!droppedSaid) {
        warnAt(compiler.lineNumber, "keywords after the %dth dropped, from \"%.*s\" on: a group holds %d",
               kMaxKeywords, static_cast<int>(p - start), start, kMaxKeywords);
      }
      droppedSaid = true;
      continue;
    }
    int length = static_cast<int>(p - start);
    int keep = length < kKeywordSlotSize - 1 ? length : kKeywordSlotSize - 1;
    char* slot = group.keywords[stored];
    bool blanksOnly = true;
    for (int i = 0; i < keep; ++i) {
      slot[i] = upperAscii(start[i]);
      if (slot[i] != ' ') blanksOnly = false;
    }
    if (keep < length) {
      warnAt(compiler.lineNumber, "keyword \"%.*s\" cut to %d characters: \"%s\"", length, start,
             kKeywordSlotSize - 1, slot);
    }
    if (blanksOnly) {
      warnAt(compiler.lineNumber, "keyword of blanks only: it matches every text with a blank");
    } else {
      checkKeyword(compiler.lineNumber, slot, compiler.groupLine);
    }
    ++stored;
  }
  group.keywordCount = static_cast<uint8_t>(stored);
  group.responseCount = 0;
}

void addResponse(const char* line) {
  if (compiler.currentGroup < 0) {
    warnAt(compiler.lineNumber, "response before the first group header skipped");
    return;
  }
  if (compiler.groupResponses >= kMaxResponses) {
    warnAt(compiler.lineNumber, "response dropped: the group of line %u already has %d",
           static_cast<unsigned>(compiler.groupLine), kMaxResponses);
    return;
  }
  checkMacros(compiler.lineNumber, line);
  KeywordGroup& group = compiler.table.groups[compiler.currentGroup];
  group.responseOffsets[compiler.groupResponses] = compiler.ndxOffset;
  ++compiler.groupResponses;
  // At most 2000 responses of at most 254 bytes: the buffer holds them all.
  size_t length = std::strlen(line);
  std::memcpy(compiler.ndx + compiler.ndxOffset, line, length);
  compiler.ndxOffset += static_cast<uint32_t>(length);
}

void closeGroup() {
  if (compiler.currentGroup < 0) return;
  compiler.table.groups[compiler.currentGroup].responseCount =
      static_cast<uint8_t>(compiler.groupResponses);
}

namespace {

// The two files being written, for as long as a compilation runs.
DatabaseFile kwdFile, ndxFile;

// The script, opened and its first piece read. False when it cannot be read: a name that
// exists but cannot be read is as good as missing.
bool openScript() {
  compiler.script = openCaselessFile(kScriptName);  // also as copied from DOS, ZOLVARA.TXT
  if (compiler.script < 0) return false;
  struct stat st;
  if (fstat(compiler.script, &st) != 0) return false;
  compiler.scriptLeft = static_cast<uint64_t>(st.st_size);
  return fillChunk() || compiler.readError == 0;
}

void closeScript() {
  if (compiler.script >= 0) close(compiler.script);
  compiler.script = -1;
}

// A group is complete: said when the door can never answer from it.
void finishGroup() {
  closeGroup();
  if (compiler.currentGroup < 0) return;
  const KeywordGroup& group = compiler.table.groups[compiler.currentGroup];
  if (group.keywordCount > 0 && group.responseCount == 0)
    warnAt(compiler.groupLine, "group has no responses: the door never answers from it");
}

void compilePass() {
  while (!compiler.scriptEnded) {
    readSourceLine(compiler.line);
    if (compiler.scriptEnded) {  // a last line without a line end, or nothing at all
      if (kindOf(compiler.line) != LineKind::Skipped)
        warnAt(compiler.lineNumber, "last line without a line end: not compiled");
      break;
    }
    LineKind kind = kindOf(compiler.line);
    if (kind == LineKind::Skipped) continue;
    if (kind == LineKind::Header) {
      finishGroup();
      if (compiler.currentGroup >= kMaxGroups - 1) {  // the 201st header ends the script
        warnAt(compiler.lineNumber, "group header after the %dth: it and everything after it are ignored",
               kMaxGroups);
        return;
      }
      startGroup(compiler.line);
    } else {
      addResponse(compiler.line);
    }
  }
  finishGroup();
}

void reportCreateError(const DatabaseFile& f) {
  if (f.why[0])
    std::fprintf(stderr, "kwcomp: cannot create %s: %s\n", f.name, f.why);
  else
    reportFileError("create", f.name, errno);
}

// Writes both files and puts them in place: the responses first, then the table that points
// into them. Both or neither.
int writeDatabase() {
  static uint8_t bytes[kTableFileSize];
  encodeTable(compiler.table, bytes);
  int kwdError = 0;
  int ndxError = 0;
  if (!writeDatabaseFile(kwdFile, bytes, kTableFileSize) || !finishDatabaseFile(kwdFile))
    kwdError = errorOr(EIO);
  if (!writeDatabaseFile(ndxFile, compiler.ndx, compiler.ndxOffset) || !finishDatabaseFile(ndxFile))
    ndxError = errorOr(EIO);
  bool whole = kwdError == 0 && ndxError == 0;
  if (whole && !commitDatabaseFile(ndxFile)) ndxError = errorOr(EIO);
  if (whole && ndxError == 0 && !commitDatabaseFile(kwdFile)) kwdError = errorOr(EIO);
  discardDatabaseFile(kwdFile);
  discardDatabaseFile(ndxFile);
  if (kwdError != 0) reportFileError("write", kKwdName, kwdError);
  if (ndxError != 0) reportFileError("write", kNdxName, ndxError);
  return kwdError != 0 || ndxError != 0 ? kDatabaseNotWritten : kCompileDone;
}

// Under the directory's lock: the script read, both files created under temporary names before
// anything is written, and put in place only when both are whole. A database that cannot be
// written whole leaves the old one as it was, and a door starting meanwhile reads the old one.
int compileLocked() {
  if (!openScript()) {
    closeScript();
    return kScriptNotFound;
  }
  if (!openDatabaseFile(kwdFile, kKwdName)) {
    reportCreateError(kwdFile);
    closeScript();
    return kDatabaseNotWritten;
  }
  if (!openDatabaseFile(ndxFile, kNdxName)) {
    reportCreateError(ndxFile);
    discardDatabaseFile(kwdFile);
    closeScript();
    return kDatabaseNotWritten;
  }
  compilePass();
  closeScript();
  if (compiler.readError != 0) {
    discardDatabaseFile(kwdFile);
    discardDatabaseFile(ndxFile);
    std::fprintf(stderr, "kwcomp: cannot read %s to its end: %s\n", kScriptName,
                 std::strerror(compiler.readError));
    return kDatabaseNotWritten;
  }
  return writeDatabase();
}

}  // namespace

int compileKeywords() {
  resetCompiler();
  int dir = lockCompileDirectory();
  if (dir < 0) return kDatabaseNotWritten;
  const char* const names[] = {kKwdName, kNdxName};
  clearStaleTemporaries(dir, names, 2);
  int result = compileLocked();
  unlockCompileDirectory(dir);
  return result;
}
