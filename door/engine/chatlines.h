// The two lines of the chat as they are typed: the sysop's and the caller's, each in a buffer
// of its own. The dialog edits them and the log reads them; the bot's replies are not kept here.
#pragma once
#include <cstdint>

constexpr int kLineBufferSize = 512;  // 511 characters and the NUL

extern char sysopBuffer[kLineBufferSize];
extern int sysopLength;
extern char callerBuffer[kLineBufferSize];
extern int callerLength;
