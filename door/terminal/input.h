// Polling line and console, charging the caller's minutes, waiting for a key.
#pragma once
#include <cstdint>

constexpr uint16_t kTicksPerMinute = 1080;
constexpr int16_t kPollByte = 0x01;
constexpr int16_t kPollKey = 0x10;

extern int16_t peekedByte;  // -1 none
extern int16_t peekedKey;   // -1 none
extern bool statusDisplayOn;

void resetInput();
int16_t pollInput();
int16_t waitKey();
int16_t minutesElapsed();
void showTimeLeft();

// For loops that found nothing in a pass: blocks until input may be waiting, until the next
// minute is due to be charged, or until dueTick (signed comparison), whichever is first.
// watchLine false: a caller byte left waiting on purpose does not end the wait.
void idleUntil(uint32_t dueTick, bool watchLine = true);
// The same without a deadline of the caller's own.
void idleUntilInput();

// A fixed pause of the door's own (the goodbye, the closing screen). A hang-up or a request to
// end cuts it short and ends the door, as in the waits for input.
void pauseMs(int32_t ms);
