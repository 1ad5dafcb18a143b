// The directory kwcomp compiles in, held for the whole compilation: two kwcomp runs there take
// turns, so the table of one run never ends up beside the responses of another, and what a
// kwcomp that was killed left behind is cleared by the next one.
#pragma once

constexpr int kLockWaitSeconds = 30;

// Locks the current directory, waiting up to kLockWaitSeconds while another compilation holds
// it (said on stderr). The locked descriptor, or -1 with the reason on stderr.
int lockCompileDirectory();

// Ends the lock.
void unlockCompileDirectory(int fd);

// Removes what a stopped kwcomp of the running user's left in the locked directory: regular
// files named like the temporaries of the given names (zOLVARA.KWD.XXXXXX). Anything of another
// user's stays. The count removed.
int clearStaleTemporaries(int dirFd, const char* const* names, int count);
