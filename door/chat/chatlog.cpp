// The chat log: one header per chat, and with saveLog on every line of the conversation,
// labelled by speaker with the colons lined up and long lines folded under the text.
#include "door/chat/chatlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/gathered.h"
#include "door/chat/dialog.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/session/session.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr char kBotLabel[] = "Co-SysOp zOLVARA: ";
constexpr int kBotLabelWidth = sizeof kBotLabel - 1;  // 18
constexpr int kUserLabelExtra = 7;                     // "User %s: " without the name
constexpr int kSysopLabelExtra = 8;                    // "SysOp %s: " without the name
constexpr int kMaxIndent = (kNameSize - 1) + kSysopLabelExtra;
constexpr int kLineWidth = 80;
constexpr int kFoldedSize = 2 * (kLineBufferSize - 1) + 1;
// Leading blanks and label, then every folded character turned at worst into a line feed
// and the indent, then the entry's end.
constexpr int kEntrySize = kMaxIndent + (kFoldedSize - 1) * (1 + kMaxIndent) + 3;

constexpr char kRule[] =
    "==============================================================================\n";
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The whole entry is built first, so that it reaches the file in one write and entries of
// doors on other nodes sharing the log never interleave with it. A line of the conversation is
// built here; the header, which every chat writes, on the stack: a door whose sysop keeps no
// log never writes a page of this.
char entry[kEntrySize];
char folded[kFoldedSize];
// A newline, two rules and two lines of at most 255 characters.
constexpr int kHeaderSize = 1 + 2 * (int{sizeof kRule} - 1) + 2 * 255;

struct EntryBuilder {
  char* out;
  int size;
  int length;
};

void put(EntryBuilder& b, char c) {
  if (b.length < b.size) b.out[b.length++] = c;
}

void putText(EntryBuilder& b, const char* text) {
  for (; *text; ++text) put(b, *text);
}

void putBlanks(EntryBuilder& b, int count) {
  for (int i = 0; i < count; ++i) put(b, ' ');
}

void putFormatted(EntryBuilder& b, const char* format, ...) __attribute__((format(printf, 2, 3)));
void putFormatted(EntryBuilder& b, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  putText(b, line);
}

int nameLength(const char* name) { return static_cast<int>(strnlen(name, kNameSize - 1)); }

void buildHeader(EntryBuilder& b) {
  LocalDateTime now = localDateTime();
  // The clock comes from outside; a value out of range must not index past the tables.
  const char* weekday = now.weekday >= 0 && now.weekday < 7 ? kWeekdays[now.weekday] : "???";
  const char* month = now.month >= 1 && now.month <= 12 ? kMonths[now.month - 1] : "???";
  put(b, '\n');
  putText(b, kRule);
  putFormatted(b, "%s of %s entered zOLVARA\n", session.userFullName, session.userLocation);
  putFormatted(b, "%s %s %02d %02d:%02d:%02d %4d\n", weekday, month, now.day, now.hour,
               now.minute, now.second, now.year);
  putText(b, kRule);
}

// One line of the conversation: the label right-aligned against the other speaker's, then
// the text folded to the rest of the row with every piece indented under the first.
void buildLine(EntryBuilder& b, const char* label, int labelWidth, int otherWidth,
               const char* text, const char* end) {
  int indent = labelWidth > otherWidth ? labelWidth : otherWidth;
  putBlanks(b, indent - labelWidth);
  putText(b, label);
  wrapForLog(text, kLineWidth - indent, folded, kFoldedSize);
  for (const char* p = folded; *p; ++p) {
    if (*p == '|') {
      put(b, '\n');
      putBlanks(b, indent);
    } else {
      put(b, *p);
    }
  }
  putText(b, end);
}

// The log's name as found in its directory, looked up once for each path it is given (at
// start-up the configuration has already found it): no directory is read for every entry.
struct LogName {
  char asked[kPathSize];
  char found[kPathSize];
};
GATHERED LogName logName;

const char* logFileName() {
  if (std::strcmp(logName.asked, settings.logPath) != 0) {
    std::memcpy(logName.asked, settings.logPath, sizeof logName.asked);
    if (!resolveCaseless(settings.logPath, logName.found, sizeof logName.found))
      std::memcpy(logName.found, settings.logPath, sizeof logName.found);
  }
  return logName.found;
}

// Whole or not at all: an entry that does not fit (full disk, file size limit) is lost
// alone, and the next entry does not follow a torn one. The chat goes on either way.
void appendToLog(const EntryBuilder& b) {
  int fd = openRegularFile(logFileName(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  appendWhole(fd, b.out, static_cast<size_t>(b.length));
  close(fd);
}

}  // namespace

void wrapForLog(const char* text, int width, char* out, int outSize) {
  if (outSize <= 0) return;
  if (width < 1) width = 1;  // a width of 0 would never consume the text
  int n = 0;
  auto append = [&](const char* from, int count) {
    for (int i = 0; i < count && n < outSize - 1; ++i) out[n++] = from[i];
  };
  const char* rest = text;
  int restLength = static_cast<int>(std::strlen(rest));
  while (restLength > width) {
    int blank = -1;
    for (int p = width; p >= 0; --p) {
      if (rest[p] == ' ') {
        blank = p;
        break;
      }
    }
    int take = blank >= 0 ? blank : width;
    int skip = blank >= 0 ? blank + 1 : width;
    append(rest, take);
    append("|", 1);
    rest += skip;
    restLength -= skip;
  }
  append(rest, restLength);
  out[n] = 0;
}

void writeLog(LogKind kind, const char* text) {
  if (!settings.saveLog && kind != LogKind::kHeader) return;
  if (kind != LogKind::kHeader && (text == nullptr || text[0] == 0)) return;
  char header[kHeaderSize];
  EntryBuilder b = kind == LogKind::kHeader ? EntryBuilder{header, kHeaderSize, 0}
                                            : EntryBuilder{entry, kEntrySize, 0};
  int userWidth = nameLength(session.userFirstName) + kUserLabelExtra;
  int sysopWidth = nameLength(session.sysopFirstName) + kSysopLabelExtra;
  bool botAnswers = chat.mode != kSysopAnswers;
  char label[kMaxIndent + 1];

  switch (kind) {
    case LogKind::kHeader:
      buildHeader(b);
      break;
    case LogKind::kAnswer:
      if (botAnswers) {
        // A bot reply keeps the line end it has in the response file.
        buildLine(b, kBotLabel, kBotLabelWidth, userWidth, text, "");
      } else {
        std::snprintf(label, sizeof label, "SysOp %s: ", session.sysopFirstName);
        buildLine(b, label, sysopWidth, userWidth, text, "\n");
      }
      break;
    case LogKind::kCaller:
      std::snprintf(label, sizeof label, "User %s: ", session.userFirstName);
      buildLine(b, label, userWidth, botAnswers ? kBotLabelWidth : sysopWidth, text, "\n\n");
      break;
  }
  if (b.length > 0) appendToLog(b);
}
