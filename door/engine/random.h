// The R250 generator of Kirkpatrick and Stoll, filled by a 32-bit linear congruential one.
#pragma once
#include <cstdint>

// Its state is the session record's (session.random, records.h).

void lcgSeed(uint16_t seed);
uint16_t lcgNext();  // 0 to 32767
void randomInit(uint16_t seed);
uint16_t randomNext();
int randomBelow(int n);  // 0 to n - 1; n from 1 to 65535
// The start-up seed: 0 to 201 from the calendar time.
uint16_t startupSeed(uint32_t calendarSeconds);
