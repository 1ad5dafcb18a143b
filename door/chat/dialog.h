// The chat: paging, chat screen, dialog loop, closing screen.
#pragma once
#include <cstdint>

constexpr int16_t kSysopAnswers = 0;
constexpr int16_t kBotAnswers = 1;
constexpr int16_t kChatEnded = -1;
constexpr int kLineBufferSize = 512;  // 511 characters and the NUL

extern int16_t chatMode;
extern char answerBuffer[kLineBufferSize];
extern int16_t answerLength;
extern char callerBuffer[kLineBufferSize];
extern int16_t callerLength;
extern uint8_t userWindowImage[2000];

void resetDialog();
void runChatSession();
void runDialog();
void redrawChat();
void showClosingScreen();
