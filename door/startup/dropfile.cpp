// Reading the BBS drop file: DORINFO1.DEF, or DOOR32.SYS when the file has that name.
#include "door/startup/dropfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "door/session/findings.h"
#include "door/session/records.h"
#include "door/session/session.h"
#include "door/terminal/fault.h"
#include "door/terminal/line.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr int kLineLimit = 79;  // characters a drop-file line is read with
// The file being read through a buffer of its own (plain reads: no stream to set up, no
// look at the file again), and the lines read from it so far.
struct DropReader {
  int fd;
  int lines;
  bool ended;     // a read found the end
  size_t at;      // the next byte in bytes
  size_t length;  // bytes held
  char bytes[1024];
};

// A whole line held (its LF, or the longest line and its CR LF), unless the file ends first.
void fillReader(DropReader& reader) {
  size_t held = reader.length - reader.at;
  if (reader.ended || held > kLineLimit + 1 || std::memchr(reader.bytes + reader.at, '\n', held)) return;
  std::memmove(reader.bytes, reader.bytes + reader.at, reader.length - reader.at);
  reader.length -= reader.at;
  reader.at = 0;
  while (!reader.ended && reader.length < sizeof reader.bytes) {
    ssize_t n = read(reader.fd, reader.bytes + reader.length, sizeof reader.bytes - reader.length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) reader.ended = true;
    else reader.length += static_cast<size_t>(n);
    // A short read is what a regular file has now: the next look finds the end.
    if (n > 0 && reader.length < sizeof reader.bytes) break;
  }
}

// One line with its line feed kept; false at the end of the file with nothing read.
bool readRawLine(DropReader& reader, char* buffer) {
  fillReader(reader);
  if (readTextLine(buffer, kLineLimit + 1, reader.bytes, reader.length, reader.at) == nullptr) return false;
  ++reader.lines;
  return true;
}

void copyField(char* field, const char* text) { copyCut(field, kNameSize, text); }

void appendField(char* field, const char* text) { appendCut(field, kNameSize, text); }

bool isNumberBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool isBlankText(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

// Leading white space, an optional sign, decimal digits up to the first other byte.
struct Number {
  int wrapped;      // formed in 32 bits, as the BBS's own readers do
  int held;         // held at the nearest 16-bit value, the range of the host's fields
  int rate;         // held at 0 and the largest 32-bit value: a rate is never negative
};

Number parseNumber(const char* text) {
  while (isNumberBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint32_t>(*text - '0');
    if (magnitude <= INT32_MAX) magnitude = magnitude * 10 + (*text - '0');
  }
  if (negative) magnitude = -magnitude;
  int held = magnitude > INT16_MAX   ? INT16_MAX
             : magnitude < INT16_MIN ? INT16_MIN
                                     : static_cast<int>(magnitude);
  int rate = magnitude > INT32_MAX ? INT32_MAX
             : magnitude < 0       ? 0
                                   : static_cast<int>(magnitude);
  return {static_cast<int32_t>(negative ? 0u - value : value), held, rate};
}

int low16(const char* text) {
  return static_cast<int16_t>(parseNumber(text).wrapped);  // the low 16 bits, signed
}

// A text line with its line feed dropped; false at the end of the file with nothing read.
bool readTextField(DropReader& file, char* buffer) {
  if (!readRawLine(file, buffer)) {
    buffer[0] = 0;
    return false;
  }
  size_t n = std::strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = 0;
  return true;
}

// A first name and a last name: the first alone, and both joined by one blank. Hosts that
// keep one name field write it on both lines, or leave the last-name line empty: the name
// then reads once, with no blank after it.
void readNames(DropReader& file, char* first, char* full) {
  char line[kLineLimit + 1];
  if (!readTextField(file, line)) return;
  copyField(full, line);
  copyField(first, line);
  char last[kLineLimit + 1];
  if (readTextField(file, last) && !isBlankText(last) && !equalsCaseless(line, last)) {
    appendField(full, " ");
    appendField(full, last);
  }
}

// The rate ends at the first blank, control byte or byte from 80h up.
int readRate(char* line) {
  for (char* p = line;; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x80) {
      *p = 0;
      break;
    }
  }
  return parseNumber(line).rate;
}

void readDorinfo(DropReader& file) {
  char field[kLineLimit + 1];
  if (readTextField(file, field)) copyField(session.bbsName, field);
  readNames(file, session.sysopFirstName, session.sysopFullName);
  if (readTextField(file, field)) {
    // A port line too short to hold its digit names no port we could check, so it is not
    // taken for a local session: only COM0 means the sysop is at the console.
    uint8_t digit = std::strlen(field) >= 4 ? static_cast<uint8_t>(field[3]) : 0;
    line.port = static_cast<uint8_t>(digit - 48);
  }
  if (readRawLine(file, field)) session.baudRate = readRate(field);
  readRawLine(file, field);  // line 6 is not used
  readNames(file, session.userFirstName, session.userFullName);
  if (readTextField(file, field)) copyField(session.userLocation, field);
  // The graphics mode is the terminal type's number; one outside them is kept as written.
  if (readTextField(file, field)) session.termMode = static_cast<TerminalType>(low16(field));
  if (readTextField(file, field)) session.securityLevel = low16(field);
  // A minute count that does not fit 16 bits would wrap to a negative allowance and end the
  // chat at once; it is held at the nearest 16-bit value instead.
  if (readTextField(file, field)) session.timeLeft = parseNumber(field).held;
}

// The caller by alias: on the BBSes that write DOOR32.SYS callers know each other by their
// handles, and the real name is often private. Without an alias the real name stands in, its
// first word as the first name.
void useCallerName(const char* realName, const char* alias) {
  const char* name = isBlankText(alias) ? realName : alias;
  copyField(session.userFullName, name);
  copyField(session.userFirstName, name);
  if (name == realName) {
    char* blank = std::strchr(session.userFirstName, ' ');
    if (blank && blank != session.userFirstName) *blank = 0;
  }
}

// DOOR32.SYS emulation: 0 ASCII, 1 ANSI, 2 AVATAR; RIP (3), full graphics (4) and anything
// else read as ANSI, which every such terminal shows.
TerminalType door32Terminal(int emulation) {
  if (emulation == 0) return TerminalType::kAscii;
  if (emulation == 2) return TerminalType::kAvatar;
  return TerminalType::kAnsi;
}

bool isBareHandleLine(const char* name) {
  return std::strcmp(name, "fd") == 0 || std::strcmp(name, "telnet") == 0;
}

// The line of that kind on the host's descriptor; a handle below 0 names none, and the bare
// name is then left for the line to refuse.
void takeHandle(const char* kind, int handle) {
  if (handle < 0) return;
  std::snprintf(line.handleName, sizeof line.handleName, "%s:%d", kind, static_cast<int>(handle));
  line.name = line.handleName;
}

void readDoor32(DropReader& file, bool lineGiven) {
  char field[kLineLimit + 1];
  int commType = 0;
  int handle = -1;
  if (readTextField(file, field)) commType = parseNumber(field).held;
  if (readTextField(file, field)) handle = parseNumber(field).wrapped;
  if (readRawLine(file, field)) session.baudRate = readRate(field);
  if (readTextField(file, field)) copyField(session.bbsName, field);
  readRawLine(file, field);  // the user's record number is not used
  char realName[kLineLimit + 1] = "";
  char alias[kLineLimit + 1] = "";
  readTextField(file, realName);
  readTextField(file, alias);
  useCallerName(realName, alias);
  if (readTextField(file, field)) session.securityLevel = low16(field);
  if (readTextField(file, field)) session.timeLeft = parseNumber(field).held;
  if (readTextField(file, field)) session.termMode = door32Terminal(parseNumber(field).held);
  if (readTextField(file, field)) {
    int node = parseNumber(field).held;
    if (node >= 1) session.node = node;
  }

  // A bare --line=fd or --line=telnet: the sysop picks the protocol, the host gives the handle.
  if (lineGiven) {
    if (isBareHandleLine(line.name)) takeHandle(line.name, handle);
    return;
  }
  // Comm type 0 is the sysop at the console; any other names a line. 1 (serial) and unknown
  // types hand over a plain descriptor, 2 a telnet socket.
  if (commType == 0) return;
  line.port = 1;
  if (handle >= 0) takeHandle(commType == 2 ? "telnet" : "fd", handle);
}

// What each line of the two formats holds, for the sysop when a file ends early.
constexpr const char* kDorinfoLines[] = {
    "the BBS's name",         "the sysop's first name", "the sysop's last name",
    "the caller's port",      "the connection rate",    "an unused line",
    "the caller's first name", "the caller's last name", "the caller's city",
    "the graphics mode",      "the security level",     "the minutes left"};
constexpr const char* kDoor32Lines[] = {
    "the comm type",     "the handle",    "the connection rate", "the BBS's name",
    "the user's record", "the real name", "the alias",           "the security level",
    "the minutes left",  "the emulation", "the node"};

// A file with fewer lines than its format needs is no drop file the host meant to write (an
// empty one where the write failed, a cut one): nothing in it may start a session.
template <int N>
bool requireLines(const char* path, const char* format, const DropReader& reader,
                  const char* const (&names)[N], Findings* findings) {
  if (reader.lines >= N) return true;
  if (findings)
    addFinding(findings, path, reader.lines + 1, "%d of the %d lines of %s: line %d (%s) and after are missing",
               reader.lines, N, format, reader.lines + 1, names[reader.lines]);
  else
    tellSysop("%s has %d of the %d lines of %s: line %d (%s) and after are missing", path,
              reader.lines, N, format, reader.lines + 1, names[reader.lines]);
  return false;
}

const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void properCase(char* text) {
  bool wordStart = true;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    if (*p == ' ') {
      wordStart = true;
      continue;
    }
    if (wordStart) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 32);
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<unsigned char>(*p + 32);
    }
    wordStart = false;
  }
}

int nodeFromDropName(const char* path) {
  const char* name = baseName(path);
  if (std::strlen(name) != 12) return 0;
  char pattern[] = "DORINFO?.DEF";
  pattern[7] = name[7];
  if (!equalsCaseless(name, pattern)) return 0;
  char c = upper(name[7]);
  if (c >= '1' && c <= '9') return c - '0';
  if (c == '0') return 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 11;
  return 0;
}

int readDropFields(const char* path, bool lineGiven, Findings* findings) {
  DropReader reader;
  reader.fd = openCaselessFile(path);
  if (reader.fd < 0) {
    if (findings) addFinding(findings, path, 0, "cannot be opened: %s", std::strerror(errno));
    else tellSysop("the drop file %s cannot be opened: %s", path, std::strerror(errno));
    return 2;
  }
  reader.lines = 0;
  reader.ended = false;
  reader.at = reader.length = 0;
  const DropFileKind kind = equalsCaseless(baseName(path), "door32.sys") ? kDoor32 : kDorinfo;
  session.dropFileKind = kind;
  if (kind == kDoor32) {
    readDoor32(reader, lineGiven);
  } else {
    int node = nodeFromDropName(path);
    if (node > 0) session.node = node;
    readDorinfo(reader);
  }
  closeReadFile(reader.fd);
  bool whole = kind == kDoor32 ? requireLines(path, "DOOR32.SYS", reader, kDoor32Lines, findings)
                               : requireLines(path, "DORINFO1.DEF", reader, kDorinfoLines, findings);
  if (!whole) return 2;
  // A line on the command line always decides: hosts write comm type 0 or COM0 for callers on
  // standard input and output too, and the caller must never be handed the sysop's console.
  if (lineGiven && line.port == 0) line.port = 1;
  if (lineGiven && isBareHandleLine(line.name)) {
    if (findings)
      addFinding(findings, path, 2, "--line=%s takes its descriptor from the handle line of a DOOR32.SYS, "
                 "and this file gives none", line.name);
    else
      tellSysop("--line=%s takes its descriptor from the handle line of a DOOR32.SYS, and %s gives none",
                line.name, path);
  }
  return 0;
}

void readDropFile(const char* path, bool lineGiven) {
  int code = readDropFields(path, lineGiven, nullptr);
  if (code != 0) fatalExit(code);
  openLine();
  session.tickMark = biosTicks();
}
