// The chat: paging, chat screen, dialog loop, closing screen.
#pragma once
#include <cstdint>

#include "door/engine/chatlines.h"

constexpr int16_t kSysopAnswers = 0;
constexpr int16_t kBotAnswers = 1;
constexpr int16_t kChatEnded = -1;

extern int16_t chatMode;
extern uint8_t userWindowImage[2000];

void resetDialog();
void runChatSession();
void runDialog();
void redrawChat();
void showClosingScreen();
