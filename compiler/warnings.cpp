// Findings about the script: the message, the count, and the checks beyond the format's limits.
#include "compiler/warnings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "compiler/compile.h"
#include "keywords/keywords.h"

namespace {

// Every keyword stored so far, by hash: 2000 keywords at the most, so a table of 4096 never
// fills, and the largest script is checked in linear time. An entry names the keyword's slot in
// the table being built; its text is compared only when the hashes are equal.
constexpr int kKeywordSlots = 4096;
static_assert(kKeywordSlots > kMaxGroups * kMaxKeywords);

struct SeenKeyword {
  uint32_t hash;
  uint32_t groupLine;  // header line of the keyword's group; 0: entry free
  const char* text;    // the stored keyword, in the table
};

struct Findings {
  int count;
  SeenKeyword seen[kKeywordSlots];
};
Findings findings;

uint32_t hashOf(const char* text) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (const char* p = text; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return h;
}

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void resetWarnings() {
  findings.count = 0;
  std::memset(findings.seen, 0, sizeof findings.seen);
}

void warnAt(uint32_t line, const char* format, ...) {
  ++findings.count;
  std::fprintf(stderr, "%s line %u: ", kScriptName, static_cast<unsigned>(line));
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

int warningCount() { return findings.count; }

void checkMacros(uint32_t line, const char* response) {
  for (const char* p = std::strchr(response, '@'); p != nullptr; p = std::strchr(p + 1, '@')) {
    char letter = p[1];
    if (letter == '\r' || letter == '\n' || letter == '\0') {
      warnAt(line, "\"@\" before the line end stands for nothing");
      return;
    }
    ++p;  // the byte after "@" is the macro's letter, whatever it is
    if (std::strchr(kMacroLetters, upperAscii(letter)) == nullptr) {
      warnAt(line, "unknown macro \"@%c\": nothing stands in its place (the macros are @B @C @E @K @L @R @S @U @Y)",
             letter);
    }
  }
}

void checkKeyword(uint32_t line, const char* keyword, uint32_t groupLine) {
  if (keyword[0] != ' ' && keyword[1] == '\0') {
    warnAt(line, "keyword \"%s\" of one character: it matches nearly every text", keyword);
  }
  uint32_t hash = hashOf(keyword);
  uint32_t at = hash % kKeywordSlots;
  while (findings.seen[at].groupLine != 0) {
    const SeenKeyword& seen = findings.seen[at];
    if (seen.hash == hash && std::strcmp(seen.text, keyword) == 0) {
      if (seen.groupLine != groupLine) {
        warnAt(line,
               "keyword \"%s\" is also in the group of line %u: a text with it is answered by "
               "either group, at random",
               keyword, static_cast<unsigned>(seen.groupLine));
      }
      return;
    }
    at = (at + 1) % kKeywordSlots;
  }
  findings.seen[at] = {hash, groupLine, keyword};
}
