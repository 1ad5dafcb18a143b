// The process around the door: its exit and its own path.
#pragma once
#include <cstddef>

// Ends the process with the status, after the terminal is restored. The test platform
// throws TestExit instead, so that a test can catch and check it.
[[noreturn]] void platformExit(int status);
// The status platformExit was given, for what runs at the exit; -1 before.
int platformExitStatus();

// The full path of the running program file, found even when it was started through PATH
// or a symlink. argv0 is the fallback.
void programPath(const char* argv0, char* out, int outSize);

// Gives the whole pages inside [start, start + size) back to the system: they read as zero
// afterwards, and are the process's own again only once written. For a buffer of the
// start-up that the rest of the run has no use for. The test platform clears the bytes.
void releasePages(void* start, size_t size);

// Runs another program in place of this one (execv); returns only when it could not be
// started, with errno set. The test platform never starts anything.
void replaceProcess(const char* path, char* const argv[]);
