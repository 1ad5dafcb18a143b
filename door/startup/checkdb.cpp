// The keyword database as the door reads it, judged against what kwcomp writes: the table of
// 200 records, and the reply lines laid one after another, each offset at the start of one.
#include "door/startup/checkdb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "door/session/config.h"
#include "door/session/records.h"
#include "keywords/keywords.h"
#include "platform/files.h"

namespace {

constexpr int kMaxReplies = kMaxGroups * kMaxResponses;
constexpr int kShownPerKind = 5;  // the rest of a kind is counted, not listed

struct Reply {
  uint32_t offset;
  int group;  // 0-based record
  int index;  // 0-based reply of the group
};

struct DatabaseCheck {
  Findings* findings;
  KeywordTable table;
  int groups;  // records before the first empty one
  Reply replies[kMaxReplies];
  int replyCount;
  int ndx;  // descriptor, -1 when it cannot be opened
  uint64_t ndxSize;
  int misfits;  // offsets and lines that do not fit
  int pastEnd, insideLine, unread;
};
DatabaseCheck check;

// "group 3 (HELLO)": the record as the script's order numbers it, and its first keyword.
void groupName(int g, char* out, size_t size) {
  char keyword[kKeywordSlotSize];
  std::memcpy(keyword, check.table.groups[g].keywords[0], kKeywordSlotSize);
  keyword[kKeywordSlotSize - 1] = 0;
  std::snprintf(out, size, "group %d (%s)", g + 1, keyword[0] ? keyword : "no keyword");
}

// The line of zOLVARA.NDX that holds the byte at offset, from 1.
int ndxLine(uint64_t offset) {
  int line = 1;
  char bytes[8192];
  for (uint64_t at = 0; at < offset;) {
    size_t want = offset - at < sizeof bytes ? static_cast<size_t>(offset - at) : sizeof bytes;
    size_t got = readFileAt(check.ndx, bytes, want, at);
    if (got == 0) break;
    line += static_cast<int>(std::count(bytes, bytes + got, '\n'));
    at += got;
  }
  return line;
}

bool shown(int& count) { return ++count <= kShownPerKind; }

void checkRecords() {
  const char* kwd = settings.kwdPath;
  check.groups = 0;
  while (check.groups < kMaxGroups && countWord(check.table.groups[check.groups]) != 0) ++check.groups;
  for (int g = check.groups + 1; g < kMaxGroups; ++g)
    if (countWord(check.table.groups[g]) != 0) {
      addFinding(check.findings, kwd, 0, "record %d is empty: the groups after it are never read", check.groups + 1);
      break;
    }
  bool fallback = false;
  for (int g = 0; g < check.groups; ++g) {
    const KeywordGroup& group = check.table.groups[g];
    char name[48];
    groupName(g, name, sizeof name);
    if (group.keywordCount > kMaxKeywords || group.responseCount > kMaxResponses)
      addFinding(check.findings, kwd, 0, "%s stores %d keywords and %d replies: the door takes 10 of each at most",
                 name, group.keywordCount, group.responseCount);
    if (safeResponseCount(group) == 0)
      addFinding(check.findings, kwd, 0, "%s has no reply: it never answers", name);
    for (int k = 0; k < safeKeywordCount(group); ++k)
      for (const char* p = group.keywords[k]; *p && p < group.keywords[k] + kKeywordSlotSize; ++p)
        if (*p >= 'a' && *p <= 'z') {
          addFinding(check.findings, kwd, 0, "%s: keyword %d has lower-case letters and never matches", name, k + 1);
          break;
        }
    char first[kKeywordSlotSize];
    std::memcpy(first, group.keywords[0], kKeywordSlotSize);
    first[kKeywordSlotSize - 1] = 0;
    if (std::strstr(first, "NO KEYWORD") && safeResponseCount(group) > 0) fallback = true;
    for (int j = 0; j < safeResponseCount(group) && check.replyCount < kMaxReplies; ++j)
      check.replies[check.replyCount++] = {group.responseOffsets[j], g, j};
  }
  if (!fallback)
    addFinding(check.findings, kwd, 0, "no group's first keyword holds NO KEYWORD: a line that no keyword matches gets no reply");
}

void pastTheEnd(const Reply& r) {
  ++check.misfits;
  if (!shown(check.pastEnd)) return;
  char name[48];
  groupName(r.group, name, sizeof name);
  addFinding(check.findings, settings.kwdPath, 0,
             "%s, reply %d: offset %u is past the end of %s (%llu bytes): the reply is empty", name,
             r.index + 1, r.offset, settings.ndxPath, static_cast<unsigned long long>(check.ndxSize));
}

void insideALine(const Reply& r, uint32_t lineStart) {
  ++check.misfits;
  if (!shown(check.insideLine)) return;
  char name[48];
  groupName(r.group, name, sizeof name);
  addFinding(check.findings, settings.ndxPath, ndxLine(r.offset),
             "%s, reply %d starts at byte %u, inside the reply line that starts at byte %u: the "
             "caller gets the end of another line",
             name, r.index + 1, r.offset, lineStart);
}

void unreadBytes(uint64_t from, uint64_t to) {
  ++check.misfits;
  if (!shown(check.unread)) return;
  addFinding(check.findings, settings.ndxPath, ndxLine(from),
             "bytes %llu to %llu are no reply of %s", static_cast<unsigned long long>(from),
             static_cast<unsigned long long>(to - 1), settings.kwdPath);
}

// The replies in file order must follow each other: each read as the door reads it ends where
// the next begins, and the last at the end of the file.
void checkLayout() {
  Reply* begin = check.replies;
  Reply* end = check.replies + check.replyCount;
  std::sort(begin, end, [](const Reply& a, const Reply& b) { return a.offset < b.offset; });
  uint64_t covered = 0;  // the end of the last reply line read
  uint32_t lastStart = 0;
  const Reply* cut = nullptr;  // a reply whose line the end of the file cut short
  for (Reply* r = begin; r != end; ++r) {
    if (r->offset >= check.ndxSize) {
      pastTheEnd(*r);
      continue;
    }
    if (r != begin && r->offset == r[-1].offset) continue;  // one line, two replies
    if (r->offset < covered) {
      insideALine(*r, lastStart);
      continue;
    }
    if (r->offset > covered) unreadBytes(covered, r->offset);
    char line[kResponseLineMax + 2];
    int length = readResponseLineAt(check.ndx, r->offset, line);
    covered = r->offset + static_cast<uint64_t>(length);
    lastStart = r->offset;
    bool whole = length > 0 && (line[length - 1] == '\n' || length == kResponseLineMax);
    if (!whole && covered == check.ndxSize) cut = r;
  }
  // Replies past the end: the file lost its tail, and the line it ends in is cut mid-reply.
  if (cut && check.pastEnd > 0) {
    char name[48];
    groupName(cut->group, name, sizeof name);
    addFinding(check.findings, settings.ndxPath, ndxLine(cut->offset),
               "%s, reply %d is cut mid-reply by the end of the file", name, cut->index + 1);
  }
  if (covered < check.ndxSize) unreadBytes(covered, check.ndxSize);
  int hidden = 0;
  for (int kind : {check.pastEnd, check.insideLine, check.unread})
    if (kind > kShownPerKind) hidden += kind - kShownPerKind;
  if (hidden > 0)
    addFinding(check.findings, settings.ndxPath, 0, "and more of the same: %d in all", check.misfits);
  if (check.misfits)
    addFinding(check.findings, settings.ndxPath, 0,
               "does not fit %s: the two come from different compilations; run kwcomp again", settings.kwdPath);
}

// A script changed after its compilation is not what the door answers with.
void checkScriptAge(const struct stat& kwd) {
  char script[kPathSize + 16];
  std::snprintf(script, sizeof script, "%szOLVARA.TXT", settings.programDir);
  char found[kPathSize + 16];
  struct stat st;
  if (!resolveCaseless(script, found, sizeof found) || stat(found, &st) != 0) return;
  if (st.st_mtime > kwd.st_mtime)
    addFinding(check.findings, settings.kwdPath, 0, "is older than %s: run kwcomp to compile the script", found);
}

}  // namespace

void checkDatabase(Findings& findings) {
  check.findings = &findings;
  check.replyCount = 0;
  check.misfits = check.pastEnd = check.insideLine = check.unread = 0;
  const char* kwd = settings.kwdPath;
  if (!kwd[0] || !loadKeywordTable(kwd, check.table)) {
    addFinding(&findings, kwd, 0, "cannot be opened: %s; the door ends with \"File I/O error\" (status 6)",
               kwd[0] ? std::strerror(errno) : "the door directory is too long a path");
    return;
  }
  struct stat kwdStat;
  if (stat(kwd, &kwdStat) == 0) {
    if (kwdStat.st_size != kTableFileSize)
      addFinding(&findings, kwd, 0, "is %lld bytes, where kwcomp writes %d: %s",
                 static_cast<long long>(kwdStat.st_size), kTableFileSize,
                 kwdStat.st_size < kTableFileSize ? "the records it lacks read as empty" : "what lies past them is never read");
    checkScriptAge(kwdStat);
  }
  checkRecords();
  check.ndx = openCaselessFile(settings.ndxPath);
  if (check.ndx < 0) {
    addFinding(&findings, settings.ndxPath, 0, "cannot be opened: %s; the Co-SysOp has nothing to say",
               std::strerror(errno));
    return;
  }
  struct stat ndxStat;
  check.ndxSize = fstat(check.ndx, &ndxStat) == 0 ? static_cast<uint64_t>(ndxStat.st_size) : 0;
  checkLayout();
  close(check.ndx);
}
