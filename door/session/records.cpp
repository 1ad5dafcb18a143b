// The run-wide records and their start values, in one place.
#include "door/session/records.h"

#include <cstring>

#include "base/gathered.h"
#include "door/session/settingsfile.h"

// The small records are written by every door: they sit with the other state every door
// writes. The keyword table starts a page of its own: the pages of the records a script leaves
// empty stay unwritten. The chat's text is written only once the caller types.
GATHERED SessionInfo session;
GATHERED Settings settings;
APART CompactKeywordTable keywordTable;
GATHERED ChatState chat;
ChatText chatText;
GATHERED LineState line;

namespace {

constexpr size_t kPiece = 64;

// Memory the run has not written is still zero: reading it leaves its pages shared with the
// system's zero page, while clearing it would make them the door's own. So a record is
// cleared piece by piece, and only the pieces that are not zero are written.
void clearUnlessZero(void* memory, size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(memory);
  for (size_t at = 0; at < size; at += kPiece) {
    const size_t n = size - at < kPiece ? size - at : kPiece;
    for (size_t i = 0; i < n; ++i) {
      if (bytes[at + i]) {
        std::memset(bytes + at, 0, n);
        break;
      }
    }
  }
}

constexpr int kDefaultColors[kColorSlots] = {0x01, 0x0B, 0x0F, 0x09, 0x0F,
                                             0x1F, 0x09, 0x05, 0x70};

void resetSession() {
  clearUnlessZero(&session, sizeof session);
  session.termMode = TerminalType::kAnsi;
  session.inactivityLeft = 5;
  session.node = 1;
}

void resetSettings() {
  forgetConfigText();
  clearUnlessZero(&settings, sizeof settings);
  settings.typingDelay = 1;
  settings.errorLevel = 15;
  settings.pageLength = 20;
  settings.pageSound = 1;
  settings.pageEndHour = 24;
  settings.botNamePos = {3, 8};
  settings.userNamePos = {14, 8};
  settings.clockPos = {23, 35};
  settings.botWindow = kDefaultBotWindow;
  settings.userWindow = kDefaultUserWindow;
  std::memcpy(settings.colorAttributes, kDefaultColors, sizeof kDefaultColors);
}

void resetKeywordTable() {
  clearUnlessZero(&keywordTable, sizeof keywordTable);
  closeResponseFile();
}

// A window on the rectangle, its cursor at the top-left cell.
ChatWindow windowAt(const ScreenRect& r) {
  return {r.top, r.left, r.bottom, r.right, r.top, r.left};
}

void resetChat() {
  clearUnlessZero(&chat, sizeof chat);
  clearUnlessZero(&chatText, sizeof chatText);
  chat.botWindow = windowAt(kDefaultBotWindow);
  chat.userWindow = windowAt(kDefaultUserWindow);
}

void resetLine() {
  clearUnlessZero(&line, sizeof line);
  line.localMode = true;
  line.name = "stdio";
  line.peekedByte = -1;
  line.peekedKey = -1;
  line.terminal.currentAttr = 0x07;
}

// The records hold their start values before anything runs, resets or not.
struct RecordsStart {
  RecordsStart() { resetRecords(); }
} recordsStart;

}  // namespace

void resetRecords() {
  resetSession();
  resetSettings();
  resetKeywordTable();
  resetChat();
  resetLine();
  screenReset();
}
