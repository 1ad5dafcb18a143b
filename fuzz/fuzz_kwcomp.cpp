// kwcomp on arbitrary scripts. The compilation always completes, and the database it writes
// is one the door reads back exactly: 40400 bytes of table, counts of at most ten, keyword
// slots upper-cased, terminated and zero-padded, and the responses stored one after another,
// each read by the door's own response reader as the very bytes the compiler stored.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "fuzz/support.h"
#include "keywords/keywords.h"

namespace {

bool isKeywordSeparator(char c) {
  return c == ',' || c == '[' || c == ']' || c == '\r' || c == '\n';
}

void checkGroup(const KeywordGroup& g, int index) {
  FUZZ_CHECK(g.keywordCount <= kMaxKeywords && g.responseCount <= kMaxResponses,
             "group %d counts %d/%d", index, g.keywordCount, g.responseCount);
  for (int k = 0; k < kMaxKeywords; ++k) {
    const char* slot = g.keywords[k];
    const size_t length = strnlen(slot, kKeywordSlotSize);
    FUZZ_CHECK(length < kKeywordSlotSize, "group %d keyword %d unterminated", index, k);
    FUZZ_CHECK((k < g.keywordCount) == (length > 0), "group %d keyword %d of %d is \"%s\"", index,
               k, g.keywordCount, slot);
    for (size_t i = 0; i < kKeywordSlotSize; ++i) {
      if (i >= length) {
        FUZZ_CHECK(slot[i] == 0, "group %d keyword %d not zero-padded", index, k);
        continue;
      }
      FUZZ_CHECK(!(slot[i] >= 'a' && slot[i] <= 'z') && !isKeywordSeparator(slot[i]),
                 "group %d keyword \"%s\" holds '%c'", index, slot, slot[i]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool inDir = [] {
    FUZZ_CHECK(chdir(fuzzDir().c_str()) == 0, "cannot enter %s", fuzzDir().c_str());
    return true;
  }();
  (void)inDir;
  fuzzWriteFile(kScriptName, data, size);

  // The script's problems go to standard error; thousands a second would drown the run.
  FILE* realStderr = stderr;
  static FILE* quiet = std::fopen("/dev/null", "w");
  stderr = quiet;
  const int result = compileKeywords();
  stderr = realStderr;
  FUZZ_CHECK(result == kCompileDone, "compilation gave %d", result);

  const std::string kwd = fuzzReadFile(kKwdName);
  const std::string ndx = fuzzReadFile(kNdxName);
  FUZZ_CHECK(kwd.size() == kTableFileSize, "table of %zu bytes", kwd.size());
  static KeywordTable table;
  decodeTable(reinterpret_cast<const uint8_t*>(kwd.data()), kwd.size(), table);

  std::vector<uint32_t> offsets;
  for (int g = 0; g < kMaxGroups; ++g) {
    checkGroup(table.groups[g], g);
    for (int j = 0; j < kMaxResponses; ++j) {
      if (j < table.groups[g].responseCount)
        offsets.push_back(table.groups[g].responseOffsets[j]);
      else
        FUZZ_CHECK(table.groups[g].responseOffsets[j] == 0, "group %d offset %d unused but set",
                   g, j);
    }
  }
  // Responses lie one after another in the order of the script, and fill the file.
  for (size_t i = 0; i < offsets.size(); ++i) {
    const uint32_t start = offsets[i];
    const uint32_t end = i + 1 < offsets.size() ? offsets[i + 1] : ndx.size();
    FUZZ_CHECK(start < end && end <= ndx.size(), "response %zu at %u..%u of %zu", i, start, end,
               ndx.size());
    const std::string stored = ndx.substr(start, end - start);
    FUZZ_CHECK(stored.size() <= kResponseLineMax, "response %zu of %zu bytes", i, stored.size());
    FUZZ_CHECK(stored.find('\0') == std::string::npos, "response %zu holds a NUL", i);
    const size_t lf = stored.find('\n');
    FUZZ_CHECK(lf == std::string::npos || lf + 1 == stored.size(), "response %zu: LF inside", i);
    const char first = stored[0];
    FUZZ_CHECK(first != ' ' && first != '\r' && first != ';' && first != '#' && first != '[',
               "response %zu starts with %02Xh", i, static_cast<uint8_t>(first));
    char line[kResponseLineMax + 2];
    const int length = readResponseLine(kNdxName, start, line);
    FUZZ_CHECK(std::string(line, static_cast<size_t>(length)) == stored,
               "the door reads response %zu at %u differently", i, start);
  }
  if (offsets.empty()) FUZZ_CHECK(ndx.empty(), "%zu bytes stored for no response", ndx.size());
  return 0;
}
