// The interpreter state both local interpreters share; only one of them runs in a given run.
#include "door/terminal/render.h"

int escapeState = 0;
int ansiParams[4] = {0, 0, 0, 0};
int paramCount = 0;
int currentAttr = 0x07;
SavedCursor savedCursor = {0, 0};

void resetRender() {
  escapeState = 0;
  for (int& p : ansiParams) p = 0;
  paramCount = 0;
  currentAttr = 0x07;
  savedCursor = {0, 0};
}
