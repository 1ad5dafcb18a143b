// The caller's terminal, drawn on the local screen: small ANSI and AVATAR interpreters.
#pragma once
#include <cstdint>

struct SavedCursor {
  int row;
  int column;
};

extern int escapeState;  // 0 idle
extern int ansiParams[4];
extern int paramCount;
extern int currentAttr;  // the colour the caller's screen is in; low byte
extern SavedCursor savedCursor;

void resetRender();
void renderAnsiLocal(uint8_t byte);
void renderAvatarLocal(uint8_t byte);
