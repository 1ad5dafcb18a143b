// A keyword script with one response a group, so that every reply of a chat is known, and its
// compilation into the door directory of a test, as kwcomp does it there.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/compile.h"

inline const char kKnownRepliesScript[] =
    "[OPENING DIALOG]\r\n"
    "Hello @U, what brings you here?\r\n"
    "[ENDING DIALOG]\r\n"
    "Goodbye @U.\r\n"
    "[HELLO]\r\n"
    "Hi there.\r\n"
    "[WEATHER]\r\n"
    "Is it raining in @L?\r\n"
    "[NO KEYWORD]\r\n"
    "Tell me more.\r\n";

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
