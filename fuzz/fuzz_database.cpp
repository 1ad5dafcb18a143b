// The door on an arbitrary zOLVARA.KWD and zOLVARA.NDX, answering arbitrary caller texts in
// arbitrary (fitting) windows: a chosen reply comes from an offset of the table, the reply,
// the matched keyword and the caller's text stay terminated in their buffers, the bot's typing
// keeps both window cursors inside their windows, and the sysop's terminal shows the screen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/engine/random.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/startup/configure.h"
#include "door/startup/startup.h"
#include "door/terminal/line.h"
#include "fuzz/support.h"
#include "platform/test/testplatform.h"

namespace {

bool offsetInTable(int offset) {
  KeywordGroup g;
  for (int at = 0; at < keywordTable.used;) {
    at = unpackGroup(keywordTable, at, g);
    for (int j = 0; j < safeResponseCount(g); ++j)
      if (static_cast<int>(g.responseOffsets[j]) == offset) return true;
  }
  return false;
}

// A rectangle the configuration would take: frame on the screen above the status lines,
// at most the 1000 cells of a window image.
void pickWindow(FuzzedDataProvider& in, ChatWindow& w) {
  int top = in.ConsumeIntegralInRange<int>(2, 22);
  int left = in.ConsumeIntegralInRange<int>(2, 79);
  int bottom = in.ConsumeIntegralInRange<int>(top, 22);
  int right = in.ConsumeIntegralInRange<int>(left, 79);
  if ((bottom - top + 1) * (right - left + 1) > kWindowCells) return;
  w = ChatWindow{top, left, bottom, right, top, left};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static const std::string kwdPath = fuzzDir() + "/zOLVARA.KWD";
  static const std::string ndxPath = fuzzDir() + "/zOLVARA.NDX";
  static const std::string logPath = fuzzDir() + "/zOLVARA.LOG";
  testReset();
  resetRecords();
  line.port = 1;
  openLine();
  session.termMode = static_cast<TerminalType>(in.ConsumeIntegralInRange<int>(0, 3));
  session.timeLeft = 60;
  std::strcpy(session.userFirstName, "Dennis");
  std::strcpy(session.bbsName, "Lantern Cove");
  settings.errorLevel = in.ConsumeIntegralInRange<int>(10, 40);
  settings.typingDelay = 0;
  settings.saveLog = 1;
  std::strcpy(settings.ndxPath, ndxPath.c_str());
  std::strcpy(settings.logPath, logPath.c_str());
  randomInit(in.ConsumeIntegralInRange<uint16_t>(0, 201));
  pickWindow(in, chat.botWindow);
  pickWindow(in, chat.userWindow);
  loadColors();

  const std::vector<uint8_t> kwd =
      in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, kTableFileSize + 8));
  const std::vector<uint8_t> ndx = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 2048));
  fuzzWriteFile(kwdPath, kwd.data(), kwd.size());
  fuzzWriteFile(ndxPath, ndx.data(), ndx.size());
  fuzzWriteFile(logPath, "", 0);
  FUZZ_CHECK(loadCompactKeywordTable(kwdPath.c_str(), keywordTable), "table not read");
  settings.groupsInUse = kMaxGroups;

  static SysopTerminal terminal;
  sysopTerminalReset(&terminal);
  try {
    for (int turn = 0; turn < 4 && in.remaining_bytes() > 0; ++turn) {
      std::string text = in.ConsumeRandomLengthString(kLineBufferSize + 40);
      char asked[kLineBufferSize];
      std::strncpy(asked, text.c_str(), sizeof asked - 1);
      asked[sizeof asked - 1] = 0;
      std::memcpy(chatText.callerBuffer, asked, sizeof asked);
      char reply[kLineBufferSize];
      reply[0] = 0;
      const int offset = selectResponse(chatText.callerBuffer, reply);
      FUZZ_CHECK(offset == -1 || offsetInTable(offset), "reply from offset %d, not in the table",
                 offset);
      checkTerminated(reply, kLineBufferSize, "reply");
      checkTerminated(chat.matchedKeyword, sizeof chat.matchedKeyword, "chat.matchedKeyword");
      checkTerminated(chatText.callerBuffer, kLineBufferSize, "chatText.callerBuffer");
      FUZZ_CHECK(std::strlen(chatText.callerBuffer) == std::strlen(asked), "the caller's text changed length");
      typeReply(reply);
      checkChatWindows();
      checkScreenCursor();
      sysopTerminalDraw(&terminal);
    }
  } catch (const TestExit& e) {
    fuzzFail(__FILE__, __LINE__, "no exit", "answering ended the run with %d", e.status);
  }
  const std::string log = fuzzReadFile(logPath);
  FUZZ_CHECK(log.find('\0') == std::string::npos, "a NUL reached the log");
  return 0;
}
