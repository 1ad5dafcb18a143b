// Blocking instead of spinning: the door's polling loops call this when a pass found nothing.
// The platform's one wait polls its own sources (the keyboard, the line, the wake pipe) and
// whatever descriptors the caller adds as plain data; it reports those, it never serves them.
#pragma once
#include <poll.h>

#include <cstdint>

// Descriptors the caller adds to one wait (the consoles' sockets), with their own deadline.
// The wait fills in each one's revents and returns as soon as one of them is ready or their
// deadline came; came tells the caller to serve them and wait again.
constexpr int kWaitExtraMax = 9;
struct WaitExtras {
  pollfd fds[kWaitExtraMax];
  int count;
  int timeoutMs;  // ms from the call until the caller must run although nothing came; -1 never
  bool came;      // set by the wait: an extra descriptor is ready, or timeoutMs has passed
};

// Returns when a byte may be waiting on the line (only when watchLine is true: a loop that
// leaves a peeked byte in place on purpose watches the console and the clock alone), a key
// at the console, when the line reports a hang-up or an error, or when biosTicks() has
// reached untilTick (compared as a signed 32-bit difference), whichever comes first.
// Returns at once when untilTick has passed.
void waitForInput(uint32_t untilTick, bool watchLine = true, WaitExtras* extras = nullptr);
// For the caller's side that is full (lineDeviceFlush returned false): waits until the line
// takes output again (true), or until a signal, the extras or millisecondClock() reaching
// untilMs end the wait first (false). The keyboard is read meanwhile.
bool waitLineRoom(uint32_t untilMs, WaitExtras* extras = nullptr);
