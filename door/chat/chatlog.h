// The chat log zOLVARA.LOG: a header for every chat, and the conversation when saveLog is on.
#pragma once
#include <cstdint>

// What an entry holds: the chat's header, or a line of the conversation. An answer is the
// bot's or the sysop's, by who has the chat.
enum class LogKind { kHeader, kAnswer, kCaller };

// Appends an entry. text is the answer's or the caller's line (an empty one writes nothing);
// the header takes none and may be given nullptr.
void writeLog(LogKind kind, const char* text);
// Folds text to width with '|' between the pieces. out must hold strlen(text) * 2 + 1 bytes.
void wrapForLog(const char* text, int width, char* out, int outSize);
