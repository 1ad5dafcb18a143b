// What a sysop should hear about the door's files: each finding names its file and line.
// Fixed room, no heap: past the room only the count of what was left out grows.
#pragma once

constexpr int kFindingTextSize = 240;
constexpr int kMaxFindings = 128;

struct Finding {
  const char* file;  // a path that outlives the findings; empty for the command line
  int line;          // 1 and up; 0 for the file as a whole
  char text[kFindingTextSize];
};

struct Findings {
  int count;
  int leftOut;  // findings that found no room
  Finding items[kMaxFindings];
};

void clearFindings(Findings& findings);
// printf-style. A null findings takes nothing, so that readers run alike with and without.
void addFinding(Findings* findings, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
