// A whole session through the real start-up on the test platform: the drop file, zOLVARA.cfg
// (typing speed, page length, windows) and the script of caller bytes, sysop keys, pauses and a
// carrier drop all come from the input; the keyword database is the sample one. The run ends
// normally or with the carrier, inactivity or time status; afterwards the buffers agree with
// their counts, every cursor is inside its window, the log holds whole entries only, the
// caller's stream holds only the door's own controls, and at every wait the cursor is inside
// the screen's window and the sysop's terminal shows the screen.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <array>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "door/chat/dialog.h"
#include "door/engine/response.h"
#include "door/session/records.h"
#include "door/startup/startup.h"
#include "fuzz/support.h"
#include "platform/test/testplatform.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kUsefulKeys[] = {0x2E00, 0x4800, 0x5000, 'C', 'c', 13, 8, 27, 0x12, 0x17,
                                    'a', ' ', 0x3B00, 0x0300};

// Two door directories with the sample database, the second with the sample screens too.
std::string doorDir(bool withScreens) {
  static const std::array<std::string, 2> dirs = [] {
    const fs::path data = fs::path(ZOLVARA_SOURCE_DIR) / "data";
    std::string made[2];
    for (int i = 0; i < 2; ++i) {
      made[i] = fuzzDir() + (i ? "/screens" : "/plain");
      fs::create_directories(made[i]);
      fs::copy_file(data / "zOLVARA.TXT", fs::path(made[i]) / "zOLVARA.TXT");
      const fs::path back = fs::current_path();
      fs::current_path(made[i]);
      const int result = compileKeywords();
      fs::current_path(back);
      FUZZ_CHECK(result == kCompileDone, "the sample script does not compile");
    }
    for (const char* name : {"dEDUZIVO.ANS", "dEDUZIVO.ASC", "dEDUZIVO.AVT", "zOLVARA.ANS",
                             "zOLVARA.ASC", "zOLVARA.AVT"})
      fs::copy_file(data / name, fs::path(made[1]) / name);
    return std::array<std::string, 2>{made[0], made[1]};
  }();
  return dirs[withScreens ? 1 : 0];
}

// What a caller's ANSI or ASCII terminal gets: text, the door's own controls, nothing else.
void checkCallerStream(const std::string& sent, int termMode) {
  if (termMode != 0 && termMode != 1) return;  // AVATAR's operands may be any byte
  for (size_t i = 0; i < sent.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(sent[i]);
    if (b == 0x1B) {
      FUZZ_CHECK(termMode == 1, "ESC sent to an ASCII caller at byte %zu", i);
      if (i + 1 == sent.size()) return;  // the carrier went after the ESC
      FUZZ_CHECK(sent[i + 1] == '[', "stray ESC sent at byte %zu of %zu, before \"%s\"", i,
                 sent.size(), sent.substr(i + 1, 12).c_str());
      size_t j = i + 2;
      while (j < sent.size() && ((sent[j] >= '0' && sent[j] <= '9') || sent[j] == ';')) ++j;
      // A sequence cut by the carrier loss is the only one allowed to end early.
      if (j == sent.size()) return;
      FUZZ_CHECK(std::strchr("HJmsu", sent[j]) != nullptr, "sequence ending in %02Xh at %zu",
                 static_cast<uint8_t>(sent[j]), j);
      i = j;
    } else if (b < 0x20) {
      FUZZ_CHECK(b == 7 || b == 8 || b == 10 || b == 13 || (b == 12 && termMode == 0),
                 "control byte %02Xh sent at %zu to terminal type %d, after \"%s\"", b, i, termMode,
                 sent.substr(i < 24 ? 0 : i - 24, i < 24 ? i : 24).c_str());
    }
  }
}

// Whole entries only: headers of five lines, speaker lines, their folded rest (a piece may be
// empty) and the blank line after a caller's line. Every entry ends with a line end, except
// that the ALT-C message handing the chat back to the bot ends with its "|": a line end and
// the indent's blanks, after which the next entry begins.
void checkLog(const std::string& log) {
  if (log.empty()) return;
  const size_t lastEnd = log.rfind('\n');
  FUZZ_CHECK(lastEnd != std::string::npos &&
                 log.find_first_not_of(' ', lastEnd + 1) == std::string::npos &&
                 log.size() - lastEnd - 1 <= 43,
             "the log ends inside an entry");
  const std::string rule(78, '=');
  std::vector<std::string> lines;
  for (size_t start = 0; start <= lastEnd;) {
    size_t end = log.find('\n', start);
    lines.push_back(log.substr(start, end - start));
    start = end + 1;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() && i + 1 < lines.size() && lines[i + 1] == rule) {
      FUZZ_CHECK(i + 4 < lines.size() && lines[i + 4] == rule &&
                     lines[i + 2].find(" entered zOLVARA") != std::string::npos,
                 "header cut at log line %zu", i);
      i += 4;
      continue;
    }
    const size_t text = l.find_first_not_of(' ');
    if (text == std::string::npos) continue;  // an empty piece, or the line after a caller's
    const std::string rest = l.substr(text);
    const bool speaker = rest.rfind("Co-SysOp zOLVARA: ", 0) == 0 ||
                         rest.rfind("User Dennis: ", 0) == 0 || rest.rfind("SysOp Marta: ", 0) == 0;
    // A folded piece is indented under its speaker's text: at least the 13 columns of the
    // shorter label here.
    FUZZ_CHECK(speaker || (i > 0 && text >= 13), "log line %zu is no part of an entry: %s", i,
               l.c_str());
  }
}

SysopTerminal terminal;
uint32_t waitsSeen;

// Where the door waits, the real platform draws the sysop's terminal: the screen and the windows
// are whole there.
void atEveryWait() {
  ++waitsSeen;
  checkScreenCursor();
  // Once the door has heard the carrier is gone, its fatal exit pauses inside whatever it was
  // sending: a scroll may be half done.
  if (testCarrierNoticedMicros() == UINT64_MAX) checkChatWindows();
  checkTerminated(chatText.callerBuffer, kLineBufferSize, "chatText.callerBuffer");
  checkTerminated(chat.sysopBuffer, kLineBufferSize, "chat.sysopBuffer");
  sysopTerminalDraw(&terminal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  const std::string dir = doorDir(flags & 1);
  const int termMode = (flags >> 1) & 3;
  const int minutes = in.ConsumeIntegralInRange<int>(1, 6);
  const std::string drop = fuzzDir() + "/DORINFO1.DEF";
  const std::string dropText = "Lantern Cove BBS\r\nMARTA\r\nKOVACS\r\nCOM1\r\n9600 BAUD,N,8,1\r\n0\r\n"
                               "DENNIS\r\nRUIZ\r\nTIDEWATER, VA\r\n" +
                               std::to_string(termMode) + "\r\n50\r\n" + std::to_string(minutes) +
                               "\r\n";
  fuzzWriteFile(drop, dropText.data(), dropText.size());
  std::string config = "zOLVARASaveLog = YES\r\n";
  config += "zOLVARASpeed = " + std::to_string(in.ConsumeIntegralInRange<int>(0, 3)) + "\r\n";
  config += "zOLVARAPageLength = " + std::to_string(in.ConsumeIntegralInRange<int>(-1, 3)) + "\r\n";
  config += "zOLVARAError = " + std::to_string(in.ConsumeIntegralInRange<int>(10, 20)) + "\r\n";
  if (flags & 0x10) config += "zOLVARAPageSound = NO\r\n";
  if (flags & 0x20) {
    for (const char* key : {"zOLVARAWindow", "USERWindow"}) {
      config += key;
      config += " =";
      for (int i = 0; i < 4; ++i) config += " " + std::to_string(in.ConsumeIntegral<int8_t>());
      config += "\r\n";
    }
  }
  if (flags & 0x40) config += "zOLVARAnamePos = 23 60\r\nClockPos = 2 70\r\n";
  fuzzWriteFile(dir + "/zOLVARA.cfg", config.data(), config.size());
  fuzzWriteFile(dir + "/zOLVARA.LOG", "", 0);

  testReset();
  uint32_t tick = 0;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: {
        const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 32));
        testLineArrive(bytes.data(), bytes.size(), tick);
        break;
      }
      case 1:
        testKey(in.ConsumeBool() ? in.PickValueInArray(kUsefulKeys) : in.ConsumeIntegral<uint16_t>(),
                tick);
        break;
      case 2:
        tick += in.ConsumeIntegralInRange<uint32_t>(1, 2000);
        break;
      case 3:
        testLineDropCarrierAt(tick);
        break;
      case 4:
        testLineDropCarrierAfter(in.ConsumeIntegralInRange<size_t>(0, 20000));
        break;
      default: {
        std::string line = in.ConsumeRandomLengthString(80);
        line += '\r';
        testLineArrive(line.data(), line.size(), tick);
        break;
      }
    }
  }

  sysopTerminalReset(&terminal);
  waitsSeen = 0;
  testSetWaitHook(atEveryWait);
  std::string self = dir + "/zOLVARA";
  testSetProgramPath(self.c_str());
  std::string dropArg = drop;
  char* argv[] = {self.data(), dropArg.data(), nullptr};
  int status;
  try {
    status = doorMain(2, argv);
  } catch (const TestExit& e) {
    status = e.status;
  }
  FUZZ_CHECK(status == 0 || status == 3 || status == 4 || status == 5, "the run ended with %d",
             status);
  checkSessionTexts();
  checkTerminated(chatText.callerBuffer, kLineBufferSize, "chatText.callerBuffer");
  checkTerminated(chat.sysopBuffer, kLineBufferSize, "chat.sysopBuffer");
  checkTerminated(chat.matchedKeyword, sizeof chat.matchedKeyword, "chat.matchedKeyword");
  // A lost carrier ends the run inside whatever byte was being sent, a scroll or a wrap half
  // done; every other end comes where the door polls, with its records whole.
  if (status != 3) {
    FUZZ_CHECK(chat.callerLength >= 0 && chat.callerLength == static_cast<int>(std::strlen(chatText.callerBuffer)),
               "caller's count %d for a text of %zu", chat.callerLength, std::strlen(chatText.callerBuffer));
    FUZZ_CHECK(chat.sysopLength >= 0 && chat.sysopLength <= static_cast<int>(std::strlen(chat.sysopBuffer)),
               "sysop's count %d for a text of %zu", chat.sysopLength, std::strlen(chat.sysopBuffer));
    checkChatWindows();
  }
  checkScreenCursor();
  checkCallerStream(testLineSent(), termMode);
  checkLog(fuzzReadFile(dir + "/zOLVARA.LOG"));
  testSetWaitHook(nullptr);
  sysopTerminalDraw(&terminal);
  return 0;
}
