#pragma once
#include <cstdint>

bool withinPagingHours(int hour, int startHour, int endHour);
// When paging began, and whether it began in paging hours (the bell rings then).
struct PageStart {
  uint32_t tick;
  bool ring;
};

// The page screen with its empty bar, the caller's first screen.
PageStart showPageScreen();
// The bar fills on the page screen, with the bell if paging began in paging hours, until the
// sysop presses C at the console or the bar is full and the bot takes the chat.
void ringSysop(const PageStart& start);
