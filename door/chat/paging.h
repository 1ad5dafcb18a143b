#pragma once
#include <cstdint>

bool withinPagingHours(int16_t hour, int16_t startHour, int16_t endHour);
void pageSysop();
