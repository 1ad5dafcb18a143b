// zOLVARA.cfg into the settings record. The walk takes, for each known key, the first line that
// sets it; each value is then read by its key's format, with the limits the door has always
// applied. The findings say what the door does with a line it cannot take as written.
#include "door/session/settingsread.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/gathered.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/session/settingsfile.h"
#include "platform/text.h"

namespace {

constexpr int kKeys = static_cast<int>(SettingKey::kCount);

const char* const kNames[kKeys] = {
    "EmulateBaudRate", "zOLVARASpeed",  "zOLVARAPageLength", "zOLVARAError",   "zOLVARASaveLog",
    "zOLVARAPageSound", "zOLVARAStart", "zOLVARAEnd",        "zOLVARAColors",  "zOLVARAWindow",
    "USERWindow",      "zOLVARAnamePos", "USERnamePos",      "ClockPos",       "TerminalType",
    "SysopName",       "PageAlert",     "ConsoleGroup",      "WebCertificate", "WebKey",
};

// Screen limits for the layout. A window needs its frame one cell outside it. Rows 24 and 25
// belong to the sysop's status lines, which the local mirror never reaches: a frame there is
// hidden from the sysop, and a window there would be scrolled and redrawn from what the
// status lines show.
constexpr int kFirstWindowRow = 2, kLastWindowRow = 22;
constexpr int kFirstWindowColumn = 2, kLastWindowColumn = 79;
constexpr int kLastMirrorRow = 23, kLastColumn = 80;
constexpr int kMaxPageLength = 60, kMinErrorLevel = 10, kMinEmulatedRate = 10;

struct FoundValue {
  int line;  // 0: not set
  char value[kValueSize];
};

struct Reading {
  Findings* findings;
  const char* file;
  FoundValue found[kKeys];
};
GATHERED Reading reading;

// --- finding the lines -------------------------------------------------------------------

int keyIndex(const char* key, size_t length) {
  for (int k = 0; k < kKeys; ++k) {
    char name[kConfigLineMax + 1];
    copyCut(name, sizeof name, kNames[k]);
    normalizeConfigLine(name);
    if (std::strlen(name) == length && std::strncmp(name, key, length) == 0) return k;
  }
  return -1;
}

int upper(char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Edits between two names, letter case aside (a 24 x 24 table: keys are short).
int distance(const char* a, const char* b) {
  constexpr int kMax = 24;
  int la = static_cast<int>(std::strlen(a)), lb = static_cast<int>(std::strlen(b));
  if (la >= kMax) la = kMax - 1;
  if (lb >= kMax) lb = kMax - 1;
  int row[kMax];
  for (int j = 0; j <= lb; ++j) row[j] = j;
  for (int i = 1; i <= la; ++i) {
    int diagonal = row[0];
    row[0] = i;
    for (int j = 1; j <= lb; ++j) {
      int above = row[j];
      int change = diagonal + (upper(a[i - 1]) != upper(b[j - 1]));
      int best = above + 1 < row[j - 1] + 1 ? above + 1 : row[j - 1] + 1;
      row[j] = change < best ? change : best;
      diagonal = above;
    }
  }
  return row[lb];
}

const char* closestName(const char* key) {
  int best = 0;
  for (int k = 1; k < kKeys; ++k)
    if (distance(key, kNames[k]) < distance(key, kNames[best])) best = k;
  return kNames[best];
}

// The key as written: the raw line up to its first '=', blanks around it taken off.
void writtenKey(const char* raw, char* out, size_t size) {
  while (*raw == ' ' || *raw == '\t') ++raw;
  size_t length = std::strcspn(raw, "=");
  while (length > 0 && (raw[length - 1] == ' ' || raw[length - 1] == '\t' || raw[length - 1] == '\r'))
    --length;
  copyCut(out, size, raw, length);
}

void takeLine(const ConfigLine& line) {
  if (line.comment || !line.text[0]) return;
  const char* equals = std::strchr(line.text, '=');
  if (!equals) {
    addFinding(reading.findings, reading.file, line.number,
               "'%s' is no setting (KEY = VALUE) and is passed over", line.raw);
    return;
  }
  int k = keyIndex(line.text, static_cast<size_t>(equals - line.text));
  if (k < 0) {
    char key[kConfigLineMax + 1];
    writtenKey(line.raw, key, sizeof key);
    addFinding(reading.findings, reading.file, line.number, "unknown key '%s'; the closest is %s",
               key, closestName(key));
    return;
  }
  FoundValue& found = reading.found[k];
  if (found.line) {
    addFinding(reading.findings, reading.file, line.number,
               "%s is set again; the setting on line %d is the one used", kNames[k], found.line);
    return;
  }
  found.line = line.number;
  copyCut(found.value, kValueSize, equals + 1);
  // A command's path and a group's name are the system's own: their '_' stays.
  if (k == static_cast<int>(SettingKey::kPageAlert) || k == static_cast<int>(SettingKey::kConsoleGroup)) {
    char kept[kConfigLineMax + 1];
    copyCut(kept, sizeof kept, line.raw);
    normalizeConfigLine(kept, false);
    const char* keptEquals = std::strchr(kept, '=');
    copyCut(found.value, kValueSize, keptEquals ? keptEquals + 1 : "");
  }
  if (std::strlen(equals + 1) >= static_cast<size_t>(kValueSize))
    addFinding(reading.findings, reading.file, line.number,
               "the value of %s is cut to its first %d characters", kNames[k], kValueSize - 1);
}

// --- reading the values -------------------------------------------------------------------

bool isScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  return d < base ? d : -1;
}

// One number as a formatted scan ("%d" or "%x") reads it: white space, a sign, the digits.
// As a 16-bit "%d" scan does, a number too large for 16 bits keeps its low 16 bits (the sum
// wraps in 32 bits, whose low half is the same); wide says it did not fit. False, and p
// unmoved, when no digit follows.
bool scanNumber(const char*& p, int base, int& out, bool& wide) {
  const char* s = p;
  while (isScanSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (base == 16 && s[0] == '0' && (s[1] == 'X' || s[1] == 'x') && digitValue(s[2], 16) >= 0)
    s += 2;
  if (digitValue(*s, base) < 0) return false;
  uint32_t v = 0;
  uint64_t whole = 0;
  for (int d; (d = digitValue(*s, base)) >= 0; ++s) {
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    if (whole <= 0xFFFFFFFFu) whole = whole * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  wide = base == 10 ? whole > (negative ? 32768u : 32767u) : whole > 0xFFFFu;
  if (negative) v = 0u - v;
  out = static_cast<int16_t>(v & 0xFFFFu);  // the low half, signed as the 16-bit field reads it
  p = s;
  return true;
}

// Up to count numbers of the key into fields (those that get none keep what they hold), with
// a finding for each way the value is not what the key takes. The count read.
int readNumbers(SettingKey key, int base, int* fields, int count) {
  const FoundValue& found = reading.found[static_cast<int>(key)];
  if (!found.line) return 0;
  const char* p = found.value;
  int n = 0;
  bool wide = false;
  for (bool w = false; n < count && scanNumber(p, base, fields[n], w); ++n) wide = wide || w;
  while (isScanSpace(*p)) ++p;
  const char* name = kNames[static_cast<int>(key)];
  int line = found.line;
  if (n == 0)
    addFinding(reading.findings, reading.file, line, "%s = '%s' is not a number; the default stays",
               name, found.value);
  else if (*p)
    addFinding(reading.findings, reading.file, line, "%s = '%s': reading stops at '%s'", name,
               found.value, p);
  else if (n < count)
    addFinding(reading.findings, reading.file, line,
               "%s = '%s' gives %d of its %d numbers; the others keep their defaults (write _ "
               "between numbers: blanks outside quotes are dropped)",
               name, found.value, n, count);
  if (wide)
    addFinding(reading.findings, reading.file, line,
               "%s = '%s' holds a number too large for it; only its low 16 bits count", name,
               found.value);
  return n;
}

bool readNumber(SettingKey key, int& field) { return readNumbers(key, 10, &field, 1) > 0; }

void clamped(SettingKey key, const char* limit, int used) {
  addFinding(reading.findings, reading.file, reading.found[static_cast<int>(key)].line,
             "%s is %s; %d is used", kNames[static_cast<int>(key)], limit, used);
}

// -1 not set, 1 YES in any case, 0 anything else (a finding unless it is NO).
int readYes(SettingKey key, const char* whenNot) {
  const FoundValue& found = reading.found[static_cast<int>(key)];
  if (!found.line) return -1;
  if (equalsCaseless(found.value, "YES")) return 1;
  if (!equalsCaseless(found.value, "NO"))
    addFinding(reading.findings, reading.file, found.line, "%s = '%s' is neither YES nor NO; %s",
               kNames[static_cast<int>(key)], found.value, whenNot);
  return 0;
}

void readHour(SettingKey key, int& hour) {
  if (readNumber(key, hour) && (hour < 0 || hour > 24))
    addFinding(reading.findings, reading.file, settingLine(key),
               "%s = %d is no hour of the day (0 to 24)", kNames[static_cast<int>(key)], hour);
}

void readTimes() {
  if (readNumber(SettingKey::kSpeed, settings.typingDelay) && settings.typingDelay < 0)
    clamped(SettingKey::kSpeed, "below 0, and a wait cannot be", 0);
  if (settings.typingDelay < 0) settings.typingDelay = 0;
  if (readNumber(SettingKey::kPageLength, settings.pageLength)) {
    if (settings.pageLength > kMaxPageLength) {
      clamped(SettingKey::kPageLength, "above 60", kMaxPageLength);
      settings.pageLength = kMaxPageLength;
    } else if (settings.pageLength < 0) {
      clamped(SettingKey::kPageLength, "below 0 (no page bar at all)", 0);
    }
  }
  if (readNumber(SettingKey::kError, settings.errorLevel) && settings.errorLevel < kMinErrorLevel) {
    clamped(SettingKey::kError, "below 10", kMinErrorLevel);
    settings.errorLevel = kMinErrorLevel;
  }
  if (readYes(SettingKey::kSaveLog, "the log stays off") == 1) settings.saveLog = 1;
  int sound = readYes(SettingKey::kPageSound, "the page rings no bell");
  if (sound >= 0) settings.pageSound = sound;
  readHour(SettingKey::kStart, settings.pageStartHour);
  readHour(SettingKey::kEnd, settings.pageEndHour);
  // Output pacing divides 1000 by rate / 10: a rate below 10 (or negative) gives no delay
  // that makes sense, so it counts as no emulation at all.
  if (readNumber(SettingKey::kEmulateBaudRate, settings.emulateBaudRate) &&
      settings.emulateBaudRate < kMinEmulatedRate && settings.emulateBaudRate != 0)
    clamped(SettingKey::kEmulateBaudRate, "below 10, which emulates no rate", 0);
  if (settings.emulateBaudRate < kMinEmulatedRate) settings.emulateBaudRate = 0;
}

void readColors() {
  if (readNumbers(SettingKey::kColors, 16, settings.colorAttributes, kColorSlots) == 0) return;
  for (int slot = 0; slot < kColorSlots; ++slot)
    if (settings.colorAttributes[slot] & 0xFF00)
      addFinding(reading.findings, reading.file, settingLine(SettingKey::kColors),
                 "zOLVARAColors: colour %d (%X) is more than one byte; only its low byte counts",
                 slot + 1, static_cast<unsigned>(static_cast<uint16_t>(settings.colorAttributes[slot])));
}

// A rectangle the chat screen can hold: its frame on the screen above the status lines, and
// the whole window within the 1000-cell images that scroll and redraw it.
bool windowFits(const int r[4]) {
  int top = r[0], left = r[1], bottom = r[2], right = r[3];
  if (top < kFirstWindowRow || left < kFirstWindowColumn) return false;
  if (bottom > kLastWindowRow || right > kLastWindowColumn) return false;
  if (top > bottom || left > right) return false;
  return (bottom - top + 1) * (right - left + 1) <= kMaxWindowCells;
}

void readWindow(SettingKey key, ScreenRect& w) {
  int r[4] = {w.top, w.left, w.bottom, w.right};
  if (readNumbers(key, 10, r, 4) == 0) return;
  if (!windowFits(r)) {
    addFinding(reading.findings, reading.file, settingLine(key),
               "%s = %d %d %d %d does not fit the chat screen (rows 2 to 22, columns 2 to 79, "
               "top above bottom, at most 1000 cells); the default stays",
               kNames[static_cast<int>(key)], r[0], r[1], r[2], r[3]);
    return;
  }
  w = ScreenRect{r[0], r[1], r[2], r[3]};
}

// Labels and the time field go where the local mirror shows them too.
void readPosition(SettingKey key, ScreenPos& pos) {
  int p[2] = {pos.row, pos.column};
  if (readNumbers(key, 10, p, 2) == 0) return;
  if (p[0] < 1 || p[0] > kLastMirrorRow || p[1] < 1 || p[1] > kLastColumn) {
    addFinding(reading.findings, reading.file, settingLine(key),
               "%s = %d %d is off the chat screen (rows 1 to 23, columns 1 to 80); the default "
               "stays",
               kNames[static_cast<int>(key)], p[0], p[1]);
    return;
  }
  pos.row = p[0];
  pos.column = p[1];
}

void readLayout() {
  readWindow(SettingKey::kBotWindow, settings.botWindow);
  readWindow(SettingKey::kUserWindow, settings.userWindow);
  readPosition(SettingKey::kBotNamePos, settings.botNamePos);
  readPosition(SettingKey::kUserNamePos, settings.userNamePos);
  readPosition(SettingKey::kClockPos, settings.clockPos);
}

const char* textOf(SettingKey key) {
  const FoundValue& found = reading.found[static_cast<int>(key)];
  return found.line ? found.value : "";
}

void readTexts() {
  if (reading.found[static_cast<int>(SettingKey::kTerminalType)].line) {
    const char* type = textOf(SettingKey::kTerminalType);
    settings.terminalTypeGiven = terminalTypeByName(type, &settings.terminalType);
    if (!settings.terminalTypeGiven)
      addFinding(reading.findings, reading.file, settingLine(SettingKey::kTerminalType),
                 "TerminalType = '%s' is no terminal type (ASCII, ANSI or AVATAR); the drop "
                 "file's stays",
                 type);
  }
  copyCut(settings.sysopName, kValueSize, textOf(SettingKey::kSysopName));
  copyCut(settings.pageAlert, kValueSize, textOf(SettingKey::kPageAlert));
  copyCut(settings.consoleGroup, kValueSize, textOf(SettingKey::kConsoleGroup));
}

}  // namespace

const char* settingName(SettingKey key) { return kNames[static_cast<int>(key)]; }

int settingLine(SettingKey key) { return reading.found[static_cast<int>(key)].line; }

bool terminalTypeByName(const char* name, TerminalType* type) {
  static const struct {
    const char* name;
    TerminalType type;
  } kTypes[] = {
      {"ASCII", TerminalType::kAscii}, {"ANSI", TerminalType::kAnsi}, {"AVATAR", TerminalType::kAvatar}};
  for (const auto& t : kTypes) {
    if (equalsCaseless(name, t.name)) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

void readSettings(Findings* findings) {
  // Only the values set by the last reading are cleared: the others are zero still, and their
  // memory stays unwritten.
  for (FoundValue& found : reading.found)
    if (found.line) found = FoundValue{};
  reading.findings = findings;
  reading.file = settings.configPath;
  const ConfigText& text = keepConfigText(settings.configPath);
  if (!text.present && text.openError != ENOENT && settings.configPath[0])
    addFinding(findings, reading.file, 0, "cannot be read: %s", std::strerror(text.openError));
  if (text.cut)
    addFinding(findings, reading.file, 0, "only its first %d bytes are read",
               static_cast<int>(kConfigTextSize));
  ConfigWalk walk = startConfigWalk(text);
  ConfigLine line;
  while (nextConfigLine(walk, line)) takeLine(line);
  readTimes();
  readColors();
  readLayout();
  readTexts();
  reading.findings = nullptr;
}
