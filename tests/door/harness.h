// Puts every run-wide record of the door and the test platform back to its start values.
#pragma once
#include <string>

#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/startup/configure.h"
#include "door/startup/startup.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/screen.h"
#include "platform/test/testplatform.h"

// Group g of the door's keyword table, as the door reads it.
inline KeywordGroup doorGroup(int g) {
  KeywordGroup group;
  compactGroup(keywordTable, g, group);
  return group;
}

// The door's keyword table made the given one, as if read from a file that holds it.
inline void setDoorTable(const KeywordTable& table) {
  static uint8_t bytes[kTableFileSize];
  encodeTable(table, bytes);
  decodeCompactTable(bytes, sizeof bytes, keywordTable);
}

inline void resetDoor() {
  testReset();
  resetRecords();
}

// One row of the local screen as text.
inline std::string screenRow(int row) {
  char text[kScreenColumns + 1];
  screenRowText(row, text);
  return text;
}

// A caller on the scripted line with an ANSI terminal, an hour left and the default colours.
inline void startAnsiCaller() {
  resetDoor();
  line.port = 1;
  openLine();
  session.termMode = TerminalType::kAnsi;
  session.timeLeft = 60;
  loadColors();
}
