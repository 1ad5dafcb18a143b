// File helpers for what DOS gave the door: text-mode lines, path splitting, and finding the
// door's files whatever letter case a sysop copied them with.
#pragma once
#include <cstdio>

// Opens path; when it does not exist as written, looks in its directory for a name that
// differs only in letter case. mode as for fopen.
FILE* openCaseless(const char* path, const char* mode);

// Reads one line as DOS text mode does: up to and including a line feed, at most size - 1
// characters, a CR before the LF read as part of the line end (CR LF gives LF).
// Returns buffer, or nullptr at the end of the file with nothing read.
char* readTextLine(char* buffer, int size, FILE* file);

// Splits a path at its last '/' and the last '.' of the name. dir keeps its trailing '/'.
// Each output holds at most the given size including its NUL; parts that do not fit are cut.
void splitPath(const char* path, char* dir, int dirSize, char* name, int nameSize, char* ext,
               int extSize);

// The name under which path exists, also when only its letter case differs in the directory.
// False when there is none (or it does not fit out).
bool resolveCaseless(const char* path, char* out, int outSize);
