// The database files as kwcomp writes them: each under a temporary name beside its final one,
// written whole in one write, put on the disk and renamed into place only once both are whole.
// A door never sees an empty or half-written file, and a kwcomp that fails (a full disk) or is
// stopped leaves the old database as it was.
//
// What stands under a name is trusted only as the running user meant it: a symbolic link is
// followed only when it is the running user's or root's, at every hop, and a replaced file keeps
// its owner and group (or, when the running user may not give it the owner, at least its group
// and its old owner's reading), else it is not replaced at all.
#pragma once
#include <sys/types.h>

#include <cstddef>

constexpr int kOutputPathSize = 4096;

struct DatabaseFile {
  const char* name;              // as the door looks for it: zOLVARA.KWD, zOLVARA.NDX
  char target[kOutputPathSize];  // what the rename replaces: the file a trusted link leads to
  char temp[kOutputPathSize];    // the temporary name; empty when written in place
  int fd;
  char why[512];  // why it cannot be written, when that is no system error alone (a path cut)
};

// Opens the file to write name with. A device under the name (a link to /dev/null) is written
// in place, as it is. False, with errno set (and why, when there is more to say), when it cannot
// be created: a directory under the name, a file there that may not be written, another user's
// link, a group the new file cannot be given, a directory that takes no new file.
bool openDatabaseFile(DatabaseFile& f, const char* name);

// Writes the file's whole content in one write. False with errno set.
bool writeDatabaseFile(DatabaseFile& f, const void* data, size_t length);

// Puts what was written on the disk and closes the file. False with errno set.
bool finishDatabaseFile(DatabaseFile& f);

// Renames the finished file into place. False with errno set.
bool commitDatabaseFile(DatabaseFile& f);

// Closes the file if it is open and removes the temporary name.
void discardDatabaseFile(DatabaseFile& f);

// Whether name.XXXXXX is a temporary name of this file's, as openDatabaseFile makes them.
bool isTemporaryOf(const char* entry, const char* name);
