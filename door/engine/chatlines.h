// The two lines of the chat as they are typed: the answer (the bot's or the sysop's) and the
// caller's. The dialog edits them, the bot's replies are expanded into the answer, and the
// typing and the log read them.
#pragma once
#include <cstdint>

constexpr int kLineBufferSize = 512;  // 511 characters and the NUL

extern char answerBuffer[kLineBufferSize];
extern int16_t answerLength;
extern char callerBuffer[kLineBufferSize];
extern int16_t callerLength;
