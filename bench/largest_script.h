// The largest keyword script the database format holds: every group full, every keyword 15
// characters and every response line 252, with CR LF line ends.
#pragma once
#include <string>

#include "compiler/compile.h"

inline std::string largestScript() {
  std::string script;
  for (int g = 0; g < kMaxGroups; ++g) {
    script += "[";
    for (int k = 0; k < kMaxKeywords; ++k) {
      std::string keyword = "G" + std::to_string(g) + "K" + std::to_string(k) + "_";
      keyword.resize(15, 'W');
      script += (k ? "," : "") + keyword;
    }
    script += "]\r\n";
    for (int j = 0; j < kMaxResponses; ++j) {
      std::string line = "Reply " + std::to_string(j) + " of group " + std::to_string(g) + ", @U: ";
      line.resize(252, 'x');
      script += line + "\r\n";
    }
  }
  return script;
}
