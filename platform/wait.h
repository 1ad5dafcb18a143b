// Blocking instead of spinning: the door's polling loops call this when a pass found nothing.
#pragma once
#include <cstdint>

// Returns when a byte may be waiting on the line (only when watchLine is true: a loop that
// leaves a peeked byte in place on purpose watches the console and the clock alone), a key
// at the console, when the line reports a hang-up or an error, or when biosTicks() has
// reached untilTick (compared as a signed 32-bit difference), whichever comes first.
// Returns at once when untilTick has passed.
void waitForInput(uint32_t untilTick, bool watchLine = true);
