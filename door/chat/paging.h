#pragma once
#include <cstdint>

bool withinPagingHours(int hour, int startHour, int endHour);
// When paging began.
struct PageStart {
  uint32_t tick;
};

// The page screen with its empty bar, the caller's first screen.
PageStart showPageScreen();
// The bar fills on the page screen, with the bell if the bar starts filling in paging hours,
// until the sysop presses C at the console or the bar is full and the bot takes the chat.
void ringSysop(const PageStart& start);
