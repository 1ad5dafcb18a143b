// Choosing the bot's reply: the keyword groups whose keywords occur in the caller's text, one
// of them at random, one of its responses at random, read from zOLVARA.NDX and expanded.
#include "door/engine/response.h"

#include <cstring>

#include "door/engine/random.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "keywords/compacttable.h"
#include "keywords/keywords.h"
#include "platform/text.h"

namespace {

constexpr int kMaxMatches = 10;
constexpr int kReplyMax = kLineBufferSize - 1;  // a reply: 511 characters and the NUL

struct Match {
  int at;  // where the group starts in the table
  int slot;
};

// A keyword slot as a text, whatever the table holds: never read past the slot.
void slotText(const KeywordGroup& g, int slot, char* out) {
  std::memcpy(out, g.keywords[slot], kKeywordSlotSize);
  out[kKeywordSlotSize - 1] = 0;
}

int groupsToScan() {
  return settings.groupsInUse < kMaxGroups ? settings.groupsInUse : kMaxGroups;
}

void upperCase(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 32);
}

// Appends at most up to the end of the reply buffer; the excess of a long expansion is cut.
struct Reply {
  char* out;
  int length;
};

void append(Reply& r, const char* text) {
  while (*text && r.length < kReplyMax) r.out[r.length++] = *text++;
}

void appendNumber(Reply& r, int width, int n) {
  char digits[kDecimalSize];
  formatDecimal(n, width, digits);
  append(r, digits);
}

void appendMacro(Reply& r, char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  switch (letter) {
    case 'B': append(r, session.bbsName); break;
    case 'C': appendNumber(r, 5, session.baudRate); break;
    case 'E': appendNumber(r, 3, session.minutesUsed); break;
    case 'K': append(r, chat.matchedKeyword); break;
    case 'L': append(r, session.userLocation); break;
    case 'R': appendNumber(r, 3, session.timeLeft); break;
    case 'S': appendNumber(r, 3, session.securityLevel); break;
    case 'U': append(r, session.userFirstName); break;
    case 'Y': append(r, session.sysopFirstName); break;
    default: break;
  }
}

int answerFrom(const KeywordGroup& g, char* reply) {
  int j = randomBelow(safeResponseCount(g));
  int offset = static_cast<int>(g.responseOffsets[j]);
  fetchResponse(offset, reply);
  return offset;
}

}  // namespace

int selectResponse(char* text, char* reply) {
  upperCase(text);
  Match matches[kMaxMatches];
  int count = 0;
  char keyword[kKeywordSlotSize];
  KeywordGroup group;
  for (int g = 0, at = 0, next = 0; g < groupsToScan(); ++g, at = next) {
    next = unpackGroup(keywordTable, at, group);
    if (countWord(group) == 0 || count == kMaxMatches) break;
    // A group with keywords but no responses has nothing to say: it counts as not matching.
    if (safeResponseCount(group) == 0) continue;
    for (int k = 0; k < safeKeywordCount(group); ++k) {
      slotText(group, k, keyword);
      // An empty slot (only a damaged table has one) would occur in every text.
      if (keyword[0] && std::strstr(text, keyword)) {
        matches[count++] = {at, k};
        break;
      }
    }
  }
  if (count == 0) return selectFallbackResponse(reply);

  const Match& m = matches[randomBelow(count)];
  unpackGroup(keywordTable, m.at, group);
  slotText(group, m.slot, chat.matchedKeyword);
  return answerFrom(group, reply);
}

int selectFallbackResponse(char* reply) {
  KeywordGroup group;
  bool found = false;
  char keyword[kKeywordSlotSize];
  for (int g = 0, at = 0; g < groupsToScan() && !found; ++g) {
    at = unpackGroup(keywordTable, at, group);
    if (countWord(group) == 0) break;
    slotText(group, 0, keyword);
    // As with matching, a fallback group without responses cannot answer: look further.
    found = std::strstr(keyword, "NO KEYWORD") && safeResponseCount(group) > 0;
  }
  if (!found) return -1;
  randomBelow(1);  // the choice among the fallback groups found: there is only ever one
  chat.matchedKeyword[0] = 0;
  return answerFrom(group, reply);
}

void fetchResponse(int offset, char* out) {
  char line[kResponseLineMax + 2];
  // An unreadable file or an offset past its end gives an empty line: the reply is empty,
  // and the chat still types and logs it. The descriptor is the one opened at start-up.
  readResponse(settings.ndxPath, static_cast<uint32_t>(offset), line);
  line[kResponseLineMax] = 0;
  Reply r{out, 0};
  bool macro = false;
  for (const char* p = line; *p; ++p) {
    if (macro) {
      appendMacro(r, *p);
      macro = false;
    } else if (*p == '@') {
      macro = true;
    } else if (r.length < kReplyMax) {
      out[r.length++] = *p;
    }
  }
  out[r.length] = 0;
}
