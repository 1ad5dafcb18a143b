// The chat log zOLVARA.LOG: a header for every chat, and the conversation when saveLog is on.
#pragma once
#include <cstdint>

enum LogKind : int16_t { header = 0, answerLine = 1, callerLine = 2 };

void writeLog(LogKind kind);
// Folds text to width with '|' between the pieces. out must hold strlen(text) * 2 + 1 bytes.
void wrapForLog(const char* text, int width, char* out, int outSize);
