// Everything for the caller goes through sendChar: down the line, drawn on the local screen,
// paced in local mode.
#pragma once
#include <cstdint>

// The emulated rate and the pacing's deadline are the line record's (records.h).
void sendChar(uint8_t byte);
void sendText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sendTextAt(int row, int column, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void sendRepeat(uint8_t byte, int count);
// What sendText("%s", text) and sendText("%d", number) send, without the C library's
// formatting, whose frames would be the deepest of a door's stack.
void sendPlain(const char* text);
void sendNumber(int number);
void clearScreen();
void saveCursor();
void restoreCursor();
void setColor(uint8_t attribute);
// The bytes setColor would send, as a NUL-terminated text of at most 12 characters.
void colorSequence(uint8_t attribute, char* buffer);
void gotoXY(int row, int column);
// frame: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left, fill.
void drawBox(int top, int left, int bottom, int right, const uint8_t* frame);
// cells: (character, attribute) pairs, row after row, as localReadRect gives them.
void resendRegion(int top, int left, int bottom, int right,
                  const uint8_t* cells);

// The single-line frame of the chat screen.
extern const uint8_t kSingleFrame[9];
