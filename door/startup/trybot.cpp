// zOLVARA --try [--seed N] [DROPFILE]: the bot's choice as the chat makes it (the same
// selection, generator and macros), shown for each line of standard input instead of typed
// into a window. Nothing is logged and no line is opened.
#include "door/startup/trybot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/engine/random.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/session/session.h"
#include "door/startup/configure.h"
#include "door/startup/dropfile.h"
#include "door/startup/shown.h"
#include "door/terminal/line.h"
#include "keywords/compacttable.h"
#include "keywords/keywords.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// The caller of the macros without a drop file: the one of the guides' examples.
void sampleCaller() {
  copyCut(session.bbsName, kNameSize, "Lantern Cove BBS");
  copyCut(session.sysopFirstName, kNameSize, "Marta");
  copyCut(session.sysopFullName, kNameSize, "Marta Kovacs");
  copyCut(session.userFirstName, kNameSize, "Dennis");
  copyCut(session.userFullName, kNameSize, "Dennis Ruiz");
  copyCut(session.userLocation, kNameSize, "Tidewater, Va");
  session.baudRate = 38400;
  session.securityLevel = 50;
  session.timeLeft = 60;
  line.port = 1;  // a caller on a line, so that the rate is the drop file's
}

// The group whose reply this is: the matched keyword's group, or the fallback's.
int groupOf(int offset) {
  KeywordGroup group;
  for (int g = 0, at = 0; g < kMaxGroups; ++g) {
    at = unpackGroup(keywordTable, at, group);
    if (countWord(group) == 0) break;
    bool keyword = !chat.matchedKeyword[0];
    for (int k = 0; k < safeKeywordCount(group) && !keyword; ++k)
      keyword = std::strncmp(group.keywords[k], chat.matchedKeyword, kKeywordSlotSize) == 0;
    for (int j = 0; j < safeResponseCount(group) && keyword; ++j)
      if (static_cast<int>(group.responseOffsets[j]) == offset) return g;
  }
  return -1;
}

// The reply as the window shows it: '|' and CR break the line, LF ends the reply.
void printReply(const char* reply) {
  char line[kLineBufferSize + 16] = "  reply: ";
  size_t at = std::strlen(line);
  for (const char* p = reply; *p && *p != '\n'; ++p) {
    if (*p == '\r' && (p[1] == '\n' || !p[1])) break;  // the line end of a DOS script
    if (*p == '|' || *p == '\r') {
      line[at++] = '\n';
      line[at] = 0;
      printShown(stdout, line);
      std::strcpy(line, "         ");
      at = std::strlen(line);
      continue;
    }
    line[at++] = *p;
  }
  line[at++] = '\n';
  line[at] = 0;
  printShown(stdout, line);
}

void answer(char* text) {
  char reply[kLineBufferSize];
  int offset = selectResponse(text, reply);
  if (offset < 0) {
    std::printf("  no reply: no keyword matches, and no group's first keyword holds NO KEYWORD\n");
    return;
  }
  int g = groupOf(offset);
  char keyword[kKeywordSlotSize + 32];
  if (chat.matchedKeyword[0])
    std::snprintf(keyword, sizeof keyword, "keyword \"%s\"", chat.matchedKeyword);
  else
    std::snprintf(keyword, sizeof keyword, "no keyword matched: the NO KEYWORD group");
  char heading[sizeof keyword + 48];
  std::snprintf(heading, sizeof heading, "  group %d, %s\n", g + 1, keyword);
  printShown(stdout, heading);
  printReply(reply);
}

// The session's records as a chat would have them, the line left closed. 0 or the status.
int prepare(const DoorOptions& options) {
  if (options.dropGiven) {
    if (options.line) line.name = options.line;
    int code = readDropFields(options.dropPath, options.line != nullptr, nullptr);
    if (code != 0) return code;
  } else {
    sampleCaller();
  }
  if (options.node > 0) session.node = options.node;
  char ownPath[1024];
  programPath(options.self, ownPath, sizeof ownPath);
  buildSettingsPaths(ownPath);
  // Only opened here, for its message: the configuration reads it.
  int table = settings.kwdPath[0] ? openCaselessFile(settings.kwdPath) : -1;
  if (table < 0) {
    tellSysop("the keyword table %s cannot be opened: %s", settings.kwdPath, std::strerror(errno));
    return 6;
  }
  closeReadFile(table);
  // As a chat on a line: the rate stays the drop file's.
  line.localMode = line.port == 0;
  loadConfiguration(ownPath);
  return 0;
}

}  // namespace

int tryCommand(const DoorOptions& options) {
  int status = prepare(options);
  if (status != 0) return status;
  // As the door seeds itself from the clock; --seed stands in for the clock.
  randomInit(startupSeed(options.seedGiven ? options.seed : calendarSeconds()));
  // The chat completes a line at its 511th character too; the rest is a line of its own.
  char text[kLineBufferSize];
  while (std::fgets(text, sizeof text, stdin)) {
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
    char shown[sizeof text + 8];
    std::snprintf(shown, sizeof shown, "> %s\n", text);
    printShown(stdout, shown);
    answer(text);
  }
  return 0;
}
