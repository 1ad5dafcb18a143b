// Choosing the bot's reply to a text and expanding its @ macros.
#pragma once
#include <cstdint>

// Upper-cases text in place and expands the reply into reply (kLineBufferSize bytes). The
// offset of the response used, or -1 when nothing answers (then reply and
// chat.matchedKeyword are unchanged). Nothing is logged here: the chat logs what it types.
int selectResponse(char* text, char* reply);
int selectFallbackResponse(char* reply);
// Reads the response line at offset and expands it into out (kLineBufferSize bytes).
void fetchResponse(int offset, char* out);
