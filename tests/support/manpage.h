// A manual page as man formats it, for the tests that hold the pages to the programs.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace manpage {

// What groff says while it formats the page at path; empty for a clean page.
inline std::string groffWarnings(const std::string& path) {
  std::string command = "groff -man -t -ww -z '" + path + "' 2>&1";
  std::string said;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "groff could not be run";
  char buffer[256];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) said.append(buffer, n);
  int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (groff status " + std::to_string(status) + ")";
  return said;
}

}  // namespace manpage
