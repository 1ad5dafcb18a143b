// The table every group of rows adds to, and what the groups share: where the programs are,
// the door's and the C echo's command lines, percentiles.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/doorprocess.h"

namespace bench {

inline fs::path binDir, refDir;  // the build's programs, the reference programs

inline std::string ref(const char* name) { return (refDir / name).string(); }

inline std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* f, ...) {
  char text[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

struct Row {
  std::string figure, door, reference, ratio, goal, met;
};
inline std::vector<Row> rows;

inline void row(const std::string& figure, const std::string& door, const std::string& reference,
         const std::string& ratio, const std::string& goal, bool met) {
  rows.push_back({figure, door, reference, ratio, goal, goal == "—" ? "—" : met ? "yes" : "**no**"});
  std::fprintf(stderr, "  %s: %s | %s | %s\n", figure.c_str(), door.c_str(), reference.c_str(),
               ratio.c_str());
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * v.size()));
  return v[i == 0 ? 0 : i - 1];
}

inline double median(const std::vector<double>& v) { return percentile(v, 0.5); }

inline std::vector<std::string> doorArgs(const Listener& l) {
  return {"./zOLVARA", "--line=tcp:127.0.0.1:" + std::to_string(l.port), "DORINFO1.DEF"};
}

inline std::vector<std::string> echoArgs(const Listener& l) {
  return {ref("ref_echo"), "tcp", "127.0.0.1", std::to_string(l.port)};
}

}  // namespace bench
