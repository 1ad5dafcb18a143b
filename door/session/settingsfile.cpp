// zOLVARA.cfg as text, and the one lookup of a key in it: a whole file in a fixed buffer, read
// once at start-up for every setting of the run; another path is read anew into a second one.
#include "door/session/settingsfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/gathered.h"
#include "door/session/config.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// Which file the kept text is, with the state every door writes; the text apart.
struct LoadedConfig {
  bool valid;
  char path[kPathSize];
};
GATHERED LoadedConfig loaded;
APART ConfigText loadedText;
ConfigText other;

// One piece of a line as the door reads text: CR LF is LF, at most 254 characters.
bool nextPiece(ConfigWalk& walk, char* piece) {
  return readTextLine(piece, kConfigLineMax + 1, walk.text->bytes, walk.text->length, walk.at);
}

}  // namespace

void readConfigText(const char* path, ConfigText& text) {
  text.present = false;
  text.openError = ENOENT;
  text.cut = false;
  text.length = 0;
  if (!path || !path[0]) return;
  int fd = openCaselessFile(path);
  if (fd < 0) {
    text.openError = errno;
    return;
  }
  text.present = true;
  text.openError = 0;
  text.length = readFileAt(fd, text.bytes, sizeof text.bytes, 0);
  char more;
  text.cut = text.length == sizeof text.bytes && readFileAt(fd, &more, 1, sizeof text.bytes) == 1;
  closeReadFile(fd);
}

ConfigWalk startConfigWalk(const ConfigText& text) { return ConfigWalk{&text, 0, 0, true}; }

bool nextConfigLine(ConfigWalk& walk, ConfigLine& line) {
  if (!walk.text->present || !nextPiece(walk, line.raw)) return false;
  if (walk.lineEnded) ++walk.number;
  size_t length = std::strlen(line.raw);
  line.number = walk.number;
  line.comment = line.raw[0] == '#';
  // Normalized with its line end, which a quote left open keeps as part of the value.
  std::memcpy(line.text, line.raw, length + 1);
  if (!line.comment) normalizeConfigLine(line.text);
  walk.lineEnded = length > 0 && line.raw[length - 1] == '\n';
  if (walk.lineEnded) line.raw[length - 1] = 0;
  return true;
}

const ConfigText& keepConfigText(const char* path) {
  copyCut(loaded.path, sizeof loaded.path, path);
  readConfigText(path, loadedText);
  loaded.valid = true;
  return loadedText;
}

void forgetConfigText() { loaded.valid = false; }

void releaseConfigText() {
  forgetConfigText();
  releasePages(&loadedText, sizeof loadedText);
}

void normalizeConfigLine(char* text, bool underscoreIsBlank) {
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
  if (!underscoreIsBlank) return;
  for (char* p = text; *p; ++p)
    if (*p == '_') *p = ' ';
}

int lookupSetting(const char* path, const char* key, char* value) {
  if (!path || !path[0]) return -2;
  const ConfigText* text = &other;
  if (loaded.valid && std::strcmp(path, loaded.path) == 0) text = &loadedText;
  else readConfigText(path, other);
  if (!text->present) return -2;
  char wanted[kConfigLineMax + 1];
  copyCut(wanted, sizeof wanted, key);
  normalizeConfigLine(wanted);
  size_t keyLength = std::strlen(wanted);
  ConfigWalk walk = startConfigWalk(*text);
  ConfigLine line;
  while (nextConfigLine(walk, line)) {
    if (line.comment) continue;
    if (std::strncmp(line.text, wanted, keyLength) == 0 && line.text[keyLength] == '=') {
      copyCut(value, kValueSize, line.text + keyLength + 1);
      return 0;
    }
  }
  return -1;
}
