// The R250 generator of Kirkpatrick and Stoll, filled by a 32-bit linear congruential one.
#pragma once
#include <cstdint>

struct RandomState {
  uint16_t words[250];
  uint16_t index;
};

extern RandomState randomState;
extern uint32_t lcgState;

void lcgSeed(uint16_t seed);
uint16_t lcgNext();  // 0 to 32767
void randomInit(uint16_t seed);
uint16_t randomNext();
uint16_t randomBelow(uint16_t n);  // 0 to n - 1; n at least 1
// The start-up seed: 0 to 201 from the calendar time.
uint16_t startupSeed(uint32_t calendarSeconds);
