// A keyword script compiled into the door directory of a test, as kwcomp does it there.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/compile.h"

// Writes script as dir's zOLVARA.TXT and compiles it there: the compiler's result.
inline int compileScriptIn(const std::filesystem::path& dir, const std::string& script) {
  std::ofstream(dir / "zOLVARA.TXT", std::ios::binary) << script;
  std::filesystem::path back = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  resetCompiler();
  int result = compileKeywords();
  std::filesystem::current_path(back);
  return result;
}
