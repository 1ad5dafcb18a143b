// A table case's file name as a test name: GoogleTest takes letters, digits and '_' only.
#pragma once
#include <cctype>
#include <string>

inline std::string caseName(const char* file) {
  std::string n = file;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}
