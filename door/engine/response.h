// Choosing the bot's reply to a text and expanding its @ macros.
#pragma once
#include <cstdint>

extern char matchedKeyword[16];

void resetResponse();
// Upper-cases text in place. The offset of the response used, or -1 when nothing answers
// (then answerBuffer and matchedKeyword are unchanged and nothing is logged).
int32_t selectResponse(char* text);
int32_t selectFallbackResponse();
// Reads the response line at offset, expands it into out (512 bytes) and logs it.
void fetchResponse(int32_t offset, char* out);
// How a fetched reply is logged: the chat layer, which owns the log, installs it at its reset.
// Until then (or with nullptr) replies are not logged.
void setReplyLog(void (*log)());
