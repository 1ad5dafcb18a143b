// zOLVARA.cfg: the sysop's settings, the paths of the door's files and the keyword table.
// The file is read once at start-up into a fixed buffer, and every setting is looked up there,
// the first line that sets a key winning; every setting has a default, so a missing or broken
// file only means the defaults stay.
#include "door/session/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "door/session/session.h"
#include "platform/files.h"
#include "platform/text.h"

Settings settings;
KeywordTable keywordTable;

namespace {

constexpr int kLineMax = 254;             // a configuration line, its line end included
constexpr int kFileNameMax = 12;          // "dEDUZIVO.ANS", the longest name built on programDir

constexpr int16_t kDefaultColors[kColorSlots] = {0x01, 0x0B, 0x0F, 0x09, 0x0F,
                                                 0x1F, 0x09, 0x05, 0x70};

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
// As a 16-bit "%d" scan does, a number too large for 16 bits keeps its low 16 bits
// (the sum wraps in 32 bits, whose low half is the same). False, and p unmoved, when no
// digit follows.
bool scanNumber(const char*& p, int base, int16_t& out) {
  const char* s = p;
  while (isScanSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (base == 16 && s[0] == '0' && (s[1] == 'X' || s[1] == 'x') && digitValue(s[2], 16) >= 0)
    s += 2;
  if (digitValue(*s, base) < 0) return false;
  uint32_t v = 0;
  for (int d; (d = digitValue(*s, base)) >= 0; ++s) v = v * static_cast<uint32_t>(base) + d;
  if (negative) v = 0u - v;
  out = static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFFu));
  p = s;
  return true;
}

// Up to count numbers from text, separated by white space; reading stops at the first text
// that is not a number. Fields that get no number keep what they hold.
int scanNumbers(const char* text, int base, int16_t* fields, int count) {
  int n = 0;
  while (n < count && scanNumber(text, base, fields[n])) ++n;
  return n;
}

void buildPath(char* out, const char* name) {
  copyCut(out, kPathSize, settings.programDir);
  appendCut(out, kPathSize, name);
}

// programDir is the program's directory with its trailing '/', or empty for the current one.
// A directory too long for the path fields leaves every path empty: a cut path could
// name some other file, and an empty one is never opened (the keyword table then stops the
// door with its file error).
void buildPaths(const char* programPath) {
  char dir[1024], name[256], ext[256];
  splitPath(programPath ? programPath : "", dir, sizeof dir, name, sizeof name, ext, sizeof ext);
  char* paths[] = {settings.configPath, settings.kwdPath, settings.ndxPath, settings.logPath,
                   settings.chatScreenBase, settings.pageScreenBase};
  for (char* p : paths) p[0] = 0;
  if (std::strlen(dir) + kFileNameMax > static_cast<size_t>(kPathSize - 1)) {
    settings.programDir[0] = 0;
    return;
  }
  copyCut(settings.programDir, kPathSize, dir);
  buildPath(settings.kwdPath, "zOLVARA.KWD");
  buildPath(settings.chatScreenBase, "zOLVARA");
  buildPath(settings.pageScreenBase, "dEDUZIVO");
  buildPath(settings.logPath, "zOLVARA.LOG");
  buildPath(settings.ndxPath, "zOLVARA.NDX");
  buildPath(settings.configPath, "zOLVARA.cfg");
}

// A short file leaves the rest of the table zero; the door cannot chat without the table.
void loadKeywords() {
  if (!settings.kwdPath[0] || !loadKeywordTable(settings.kwdPath, keywordTable)) fatalExit(6);
  settings.groupsInUse = kMaxGroups;
}

// The table, and the response file the door keeps open for the whole run: kwcomp puts a new
// database in place under the same names, and the door goes on answering from this one. Both
// must come from one compilation. kwcomp renames the response file into place first and the
// table last, and the table is loaded before the response file is opened, so the one mix
// that can happen is an old table with a new response file; then the table's name leads to
// another file afterwards, and both are taken again.
void loadDatabase() {
  for (int attempt = 0;; ++attempt) {
    struct stat before {}, after {};
    bool had = stat(settings.kwdPath, &before) == 0;
    loadKeywords();
    openResponseFile(settings.ndxPath);
    bool has = stat(settings.kwdPath, &after) == 0;
    bool same = had == has && (!had || (before.st_dev == after.st_dev && before.st_ino == after.st_ino));
    if (same || attempt == 2) return;
  }
}

// The whole file, up to this size, in a fixed buffer. A line is at most 254 characters and a
// sysop's file a few dozen lines: what lies past this is never seen.
constexpr size_t kConfigTextSize = 65536;

struct ConfigText {
  bool present;  // the file could be opened
  size_t length;
  char bytes[kConfigTextSize];
};

// zOLVARA.cfg as start-up read it, once, for every setting of the run (valid from
// loadSettings to the next resetSettings); and room for a file looked up by another path.
struct LoadedConfig {
  bool valid;
  char path[kPathSize];
  ConfigText text;
};
LoadedConfig loaded;
ConfigText other;

void readConfigText(const char* path, ConfigText& text) {
  text.present = false;
  text.length = 0;
  if (!path || !path[0]) return;
  int fd = openCaselessFile(path);
  if (fd < 0) return;
  text.present = true;
  text.length = readFileAt(fd, text.bytes, sizeof text.bytes, 0);
  close(fd);
}

int16_t findSetting(const ConfigText& text, const char* key, char* value) {
  if (!text.present) return -2;
  char wanted[kLineMax + 1];
  copyCut(wanted, sizeof wanted, key);
  normalizeConfigLine(wanted);
  size_t keyLength = std::strlen(wanted);
  char line[kLineMax + 1];
  size_t at = 0;
  // readTextLine splits a longer line; its rest comes back as a line of its own.
  while (readTextLine(line, sizeof line, text.bytes, text.length, at)) {
    if (line[0] == '#') continue;
    normalizeConfigLine(line);
    if (std::strncmp(line, wanted, keyLength) == 0 && line[keyLength] == '=') {
      copyCut(value, kValueSize, line + keyLength + 1);
      return 0;
    }
  }
  return -1;
}

}  // namespace

void resetSettings() {
  loaded.valid = false;
  std::memset(&settings, 0, sizeof settings);
  std::memset(&keywordTable, 0, sizeof keywordTable);
  settings.typingDelay = 1;
  settings.errorLevel = 15;
  settings.pageLength = 20;
  settings.pageSound = 1;
  settings.pageStartHour = 0;
  settings.pageEndHour = 24;
  settings.saveLog = 0;
  settings.groupsInUse = 0;
  settings.botNamePos = {3, 8};
  settings.userNamePos = {14, 8};
  settings.clockPos = {23, 35};
  std::memcpy(settings.colorAttributes, kDefaultColors, sizeof kDefaultColors);
}

bool lookupNumbers(const char* key, int base, int16_t* fields, int count) {
  char value[kValueSize];
  if (lookupSetting(settings.configPath, key, value) != 0) return false;
  return scanNumbers(value, base, fields, count) > 0;
}

bool lookupNumber(const char* key, int16_t& field) { return lookupNumbers(key, 10, &field, 1); }


int lookupYes(const char* key) {
  char value[kValueSize];
  if (lookupSetting(settings.configPath, key, value) != 0) return -1;
  return equalsCaseless(value, "YES") ? 1 : 0;
}

void normalizeConfigLine(char* text) {
  char* out = text;
  const char* in = text;
  while (*in) {
    char c = *in++;
    if (c == '\t' || c == '\n' || c == ' ') continue;
    if (c == '"') {
      while (*in && *in != '"') *out++ = *in++;
      if (*in == '"') {
        ++in;
        // A doubled quote right after the closing one stands for a quote character.
        if (*in == '"') {
          *out++ = '"';
          ++in;
        }
      }
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    *out++ = c;
  }
  *out = 0;
  for (char* p = text; *p; ++p)
    if (*p == '_') *p = ' ';
}

int16_t lookupSetting(const char* path, const char* key, char* value) {
  if (!path || !path[0]) return -2;
  if (loaded.valid && std::strcmp(path, loaded.path) == 0) return findSetting(loaded.text, key, value);
  readConfigText(path, other);
  return findSetting(other, key, value);
}

void loadSettings(const char* programPath) {
  buildPaths(programPath);
  // Names in another letter case are looked up here, once, not for every log entry or reply.
  char* paths[] = {settings.kwdPath, settings.ndxPath, settings.logPath};
  for (char* path : paths) {
    char found[kPathSize];
    if (resolveCaseless(path, found, sizeof found)) copyCut(path, kPathSize, found);
  }
  loadDatabase();
  copyCut(loaded.path, sizeof loaded.path, settings.configPath);
  readConfigText(settings.configPath, loaded.text);
  loaded.valid = true;

  lookupNumber("zOLVARASpeed", settings.typingDelay);
  if (settings.typingDelay < 0) settings.typingDelay = 0;  // a wait cannot be negative
  if (lookupNumber("zOLVARAPageLength", settings.pageLength) && settings.pageLength > 60)
    settings.pageLength = 60;
  if (lookupNumber("zOLVARAError", settings.errorLevel) && settings.errorLevel < 10)
    settings.errorLevel = 10;
  if (lookupYes("zOLVARASaveLog") == 1) settings.saveLog = 1;
  int sound = lookupYes("zOLVARAPageSound");
  if (sound >= 0) settings.pageSound = static_cast<int16_t>(sound);
  lookupNumber("zOLVARAStart", settings.pageStartHour);
  lookupNumber("zOLVARAEnd", settings.pageEndHour);
}
