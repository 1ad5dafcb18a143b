// The database files as kwcomp writes them: each under a temporary name beside its final one,
// renamed into place only once both are whole. A door never sees an empty or half-written file,
// and a kwcomp that fails (a full disk) or is stopped leaves the old database as it was.
#pragma once
#include <cstdio>

constexpr int kOutputPathSize = 4096;

struct DatabaseFile {
  const char* name;              // as the door looks for it: zOLVARA.KWD, zOLVARA.NDX
  char target[kOutputPathSize];  // what the rename replaces: the file a symbolic link leads to
  char temp[kOutputPathSize];    // the temporary name; empty when written in place
  FILE* file;
};

// Opens the file to write name with. A device under the name (a link to /dev/null) is written
// in place, as it is. False, with errno set, when it cannot be created: a directory under the
// name, a file there that may not be written, a directory that takes no new file.
bool openDatabaseFile(DatabaseFile& f, const char* name);

// Writes out what is buffered, to the disk, and closes the file. False with errno set.
bool finishDatabaseFile(DatabaseFile& f);

// Renames the finished file into place. False with errno set.
bool commitDatabaseFile(DatabaseFile& f);

// Closes the file if it is open and removes the temporary name.
void discardDatabaseFile(DatabaseFile& f);
