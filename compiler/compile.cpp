// One pass over the keyword script. Response lines go to zOLVARA.NDX as they are read;
// the table is held in memory and written to zOLVARA.KWD once at the end.
#include "compiler/compile.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "compiler/output.h"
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

void warnAt(uint32_t line, const char* format, ...) {
  std::fprintf(stderr, "%s line %u: ", kScriptName, static_cast<unsigned>(line));
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// errno as the failed call left it; some stdio failures leave none.
int errorOr(int fallback) { return errno != 0 ? errno : fallback; }

void reportFileError(const char* what, const char* name, int error) {
  std::fprintf(stderr, "kwcomp: cannot %s %s: %s\n", what, name, std::strerror(error));
}

}  // namespace

void resetCompiler() {
  std::memset(&compiler, 0, sizeof compiler);
  compiler.currentGroup = -1;
}

void readSourceLine(char* buffer) {
  if (!compiler.lineContinues) ++compiler.lineNumber;
  // NUL bytes cannot be stored (one would end the text early) and blanks before the text are
  // not stored: neither counts toward the 254 bytes of a piece. A piece cut before its line
  // end is then always 254 stored bytes, which is what the door reads back for it; a shorter
  // one would run into the next response.
  int length = 0;
  bool lineEnd = false;
  bool nulRemoved = false;
  while (length < kResponseLineMax) {
    int c = getc_unlocked(compiler.script);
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
  if (!lineEnd && !compiler.scriptEnded) {
    // Cut at 254 bytes: when nothing follows, this piece too is a last line without a line
    // end, and is not compiled.
    int c = getc_unlocked(compiler.script);
    if (c == EOF) {
      compiler.scriptEnded = true;
    } else {
      std::ungetc(c, compiler.script);
    }
  }
  compiler.lineContinues = !lineEnd && !compiler.scriptEnded;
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

  int stored = 0;
  const char* p = line + 1;
  while (*p != '\0') {
    if (isKeywordSeparator(*p)) {
      ++p;
      continue;
    }
    const char* start = p;
    while (*p != '\0' && !isKeywordSeparator(*p)) ++p;
    if (stored == kMaxKeywords) continue;  // keywords after the tenth are dropped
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
  if (compiler.groupResponses >= kMaxResponses) return;
  KeywordGroup& group = compiler.table.groups[compiler.currentGroup];
  group.responseOffsets[compiler.groupResponses] = compiler.ndxOffset;
  ++compiler.groupResponses;
  size_t length = std::strlen(line);
  if (std::fwrite(line, 1, length, compiler.ndx) != length && compiler.writeError == 0) {
    compiler.writeError = errorOr(EIO);
  }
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
}  // namespace

int compileKeywords() {
  resetCompiler();
  FILE* script = openCaseless(kScriptName, "rb");  // also as copied from DOS, ZOLVARA.TXT
  if (script == nullptr) return kScriptNotFound;
  // A name that exists but cannot be read (a directory, say) is as good as missing, and is
  // found out before either database file is touched.
  int first = std::getc(script);
  if (first == EOF && std::ferror(script)) {
    std::fclose(script);
    return kScriptNotFound;
  }
  if (first != EOF) std::ungetc(first, script);

  // Both files are created, under temporary names, before anything is written, and put in
  // place only when both are whole: a database that cannot be written whole leaves the old
  // one as it was, and a door starting meanwhile reads the old one.
  if (!openDatabaseFile(kwdFile, kKwdName)) {
    reportFileError("create", kKwdName, errno);
    std::fclose(script);
    return kDatabaseNotWritten;
  }
  if (!openDatabaseFile(ndxFile, kNdxName)) {
    reportFileError("create", kNdxName, errno);
    discardDatabaseFile(kwdFile);
    std::fclose(script);
    return kDatabaseNotWritten;
  }
  FILE* kwd = kwdFile.file;
  FILE* ndx = ndxFile.file;
  compiler.script = script;
  compiler.ndx = ndx;

  while (!compiler.scriptEnded) {
    readSourceLine(compiler.line);
    if (compiler.scriptEnded) break;  // a last line without a line end, or nothing at all
    LineKind kind = kindOf(compiler.line);
    if (kind == LineKind::Skipped) continue;
    if (kind == LineKind::Header) {
      closeGroup();
      if (compiler.currentGroup >= kMaxGroups - 1) break;  // the 201st header ends the script
      startGroup(compiler.line);
    } else {
      addResponse(compiler.line);
    }
  }
  closeGroup();

  bool readFailed = std::ferror(script) != 0;
  uint8_t bytes[kTableFileSize];
  encodeTable(compiler.table, bytes);
  int kwdError = 0;
  if (std::fwrite(bytes, 1, kTableFileSize, kwd) != kTableFileSize) kwdError = errorOr(EIO);
  if (!finishDatabaseFile(kwdFile) && kwdError == 0) kwdError = errorOr(EIO);
  int ndxError = compiler.writeError;
  if (!finishDatabaseFile(ndxFile) && ndxError == 0) ndxError = errorOr(EIO);
  std::fclose(script);
  compiler.script = nullptr;
  compiler.ndx = nullptr;

  // The responses first, then the table that points into them.
  bool whole = !readFailed && kwdError == 0 && ndxError == 0;
  if (whole && !commitDatabaseFile(ndxFile)) ndxError = errorOr(EIO);
  if (whole && ndxError == 0 && !commitDatabaseFile(kwdFile)) kwdError = errorOr(EIO);
  discardDatabaseFile(kwdFile);
  discardDatabaseFile(ndxFile);

  if (readFailed) std::fprintf(stderr, "kwcomp: cannot read %s to its end\n", kScriptName);
  if (kwdError != 0) reportFileError("write", kKwdName, kwdError);
  if (ndxError != 0) reportFileError("write", kNdxName, ndxError);
  return readFailed || kwdError != 0 || ndxError != 0 ? kDatabaseNotWritten : kCompileDone;
}
