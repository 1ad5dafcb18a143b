// The chat: paging, chat screen, dialog loop, closing screen.
#pragma once
#include <cstdint>

#include "door/chat/paging.h"

// The session from the page screen on (start-up shows it first, showPageScreen): the sysop
// paged, the chat screen, the dialog, the closing screen.
void runChatSession(const PageStart& paged);
void runDialog();
// The bot's reply to text (upper-cased in place): logged as the bot's line, then typed. When
// nothing answers, the last reply is typed again and not logged again.
void botReplyTo(char* text);
void redrawChat();
void showClosingScreen();
