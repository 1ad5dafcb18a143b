// The shape of the local interpreters' state tables: for each state, byte ranges with the
// action to run and the state that follows. Private to render_ansi.cpp and render_avatar.cpp.
#pragma once
#include <cstdint>

struct RenderTransition {
  uint8_t first;  // inclusive byte range
  uint8_t last;
  void (*action)(uint8_t byte);  // nullptr: nothing to do
  int16_t next;                  // set before the action runs, so an action may override it
};

// Runs the first transition of the list (ended by a 00h-FFh catch-all) that holds the byte.
inline void runTransition(const RenderTransition* list, int16_t& state, uint8_t byte) {
  for (const RenderTransition* t = list;; ++t) {
    if (byte < t->first || byte > t->last) continue;
    state = t->next;
    if (t->action) t->action(byte);
    return;
  }
}

// Relative moves stay on the 80 x 25 screen.
inline int16_t clampTo(int value, int low, int high) {
  return static_cast<int16_t>(value < low ? low : value > high ? high : value);
}
