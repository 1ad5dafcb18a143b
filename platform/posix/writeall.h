#pragma once
#include <cstddef>

// write(2) until everything is out; waits out a full non-blocking descriptor and gives up on
// one that has gone away. Async-signal-safe: the terminal is given back from signal handlers.
void writeAll(int fd, const char* bytes, size_t count);
