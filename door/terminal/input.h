// Polling line and console, charging the caller's minutes, waiting for a key.
#pragma once
#include <cstdint>

constexpr int kTicksPerMinute = 1080;
constexpr int kPollByte = 0x01;
constexpr int kPollKey = 0x10;

// What a poll saw waiting is the line record's (line.peekedByte, line.peekedKey, records.h).
int pollInput();
int waitKey();
int minutesElapsed();
void showTimeLeft();

// For loops that found nothing in a pass: blocks until input may be waiting, until the next
// minute is due to be charged, or until dueTick (signed comparison), whichever is first.
// watchLine false: a caller byte left waiting on purpose does not end the wait.
void idleUntil(uint32_t dueTick, bool watchLine = true);
// The same without a deadline of the caller's own.
void idleUntilInput();

// A fixed pause of the door's own (the goodbye, the closing screen). A hang-up or a request to
// end cuts it short and ends the door, as in the waits for input.
void pauseMs(int ms);
