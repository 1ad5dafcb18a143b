// The two chat windows and typing a reply into the bot window like a person.
#pragma once
#include <cstdint>

#include "door/session/records.h"

// The windows are the chat record's (chat.botWindow, chat.userWindow, records.h).
ChatWindow& chatWindow(int w);  // 1 the bot window, any other value the user window
// Types text (at most kLineBufferSize bytes, up to its NUL or line feed) into the bot window.
void typeReply(const char* text);
void clearChatWindow(int w);
void scrollChatWindow(int w);
