// Display files: screens of the sysop's in the caller's terminal language, with ^A, ^F, ^K.
#pragma once
#include <cstdint>

// -1 when the file cannot be opened (nothing sent), 0 when it was sent whole.
int showDisplayFile(const char* path);
