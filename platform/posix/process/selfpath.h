// Finding the running program's file when /proc cannot tell it.
#pragma once

// argv0 with a '/' is resolved as it stands; a bare name is looked up in pathList (the
// PATH value, ':'-separated, an empty entry meaning the current directory). The result is
// the canonical path. False when nothing was found or it does not fit outSize.
bool findProgramFile(const char* argv0, const char* pathList, char* out, int outSize);
