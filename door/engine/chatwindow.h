// The two chat windows and typing a reply into the bot window like a person.
#pragma once
#include <cstdint>

struct ChatWindow {
  int top, left, bottom, right;  // inclusive, 1-based
  int cursorRow, cursorColumn;
};

constexpr int kWindowCells = 1000;

extern ChatWindow botWindow;   // window 1
extern ChatWindow userWindow;  // window 2
extern uint8_t windowImage[kWindowCells * 2];

void resetChatWindows();  // the default rectangles, cursors at their top-left cells
ChatWindow& chatWindow(int w);  // 1 the bot window, any other value the user window
// Types text (at most kLineBufferSize bytes, up to its NUL or line feed) into the bot window.
void typeReply(const char* text);
void clearChatWindow(int w);
void scrollChatWindow(int w);
