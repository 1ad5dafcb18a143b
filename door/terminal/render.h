// The caller's terminal, drawn on the local screen: small ANSI and AVATAR interpreters.
#pragma once
#include <cstdint>

struct SavedCursor {
  int16_t row;
  int16_t column;
};

extern int16_t escapeState;  // 0 idle
extern int16_t ansiParams[4];
extern int16_t paramCount;
extern int16_t currentAttr;  // the colour the caller's screen is in; low byte
extern SavedCursor savedCursor;

void resetRender();
void renderAnsiLocal(uint8_t byte);
void renderAvatarLocal(uint8_t byte);
