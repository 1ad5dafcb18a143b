// Puts every run-wide record of the door and the test platform back to its start values.
#pragma once
#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/session.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/test/testplatform.h"

inline void resetDoor() {
  testReset();
  resetRunState();
}
