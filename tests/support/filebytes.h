// A file's bytes as a test reads or writes them: whole, binary, nothing added or taken away.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace filebytes {

// Everything in the file; empty when it cannot be read.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace filebytes
