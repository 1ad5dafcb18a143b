// The local interpreters' state machines: each transition's action draws, and runs after the
// state that follows is set, so that an action may override it. Private to render_ansi.cpp and
// render_avatar.cpp.
#pragma once
#include <cstdint>

#include "base/transitions.h"

using RenderAction = void (*)(uint8_t byte);  // nullptr: nothing to do
template <typename State>
using RenderTransition = Transition<RenderAction, State>;

template <typename State, int States>
void runTransition(const StateTable<RenderTransition<State>> (&machine)[States], int& state,
                   uint8_t byte) {
  const RenderTransition<State>& t = transitionFor(machine, state, byte);
  state = t.next;
  if (t.action) t.action(byte);
}

// Relative moves stay on the 80 x 25 screen.
inline int clampTo(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}
