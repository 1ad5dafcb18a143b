// A directory of the test's own under /tmp, made fresh for it; empty when none can be made.
#pragma once
#include <stdlib.h>

#include <string>

inline std::string freshTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}
