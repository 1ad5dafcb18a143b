// The process around the door: its exit and its own path.
#pragma once

// Ends the process with the status, after the terminal is restored. The test platform
// throws TestExit instead, so that a test can catch and check it.
[[noreturn]] void platformExit(int status);
// The status platformExit was given, for what runs at the exit; -1 before.
int platformExitStatus();

// The full path of the running program file, found even when it was started through PATH
// or a symlink. argv0 is the fallback.
void programPath(const char* argv0, char* out, int outSize);

// Runs another program in place of this one (execv); returns only when it could not be
// started, with errno set. The test platform never starts anything.
void replaceProcess(const char* path, char* const argv[]);
