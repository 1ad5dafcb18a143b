// The dialog: the caller's typing in the user window, the bot's or the sysop's answers in the
// bot window, the editing keys of both sides, and the ending and closing screen.
#include "door/chat/dialog.h"

#include <cstring>

#include "door/chat/chatlog.h"
#include "door/chat/chatscreen.h"
#include "door/chat/paging.h"
#include "door/engine/chatwindow.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/callerescape.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int kBotWindow = 1;
constexpr int kUserWindow = 2;
constexpr int kNoWindow = 0;
constexpr int kLineMax = kLineBufferSize - 1;  // the 511th character completes a line

constexpr uint16_t kKeyAltC = 0x2E00;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint16_t kKeyDown = 0x5000;

constexpr char kSysopTookControl[] = "* SysOp took control of chat *|";
constexpr char kControlReturned[] = "* Chat control returned to zOLVARA *|";

// What one dialog keeps between passes.
struct DialogState {
  int activeWindow;  // which window last got the caller's cursor and its colour
  bool ended;
  int savedInactivity;
};

// One side's line: the window it is echoed into and its buffer.
struct LineSide {
  int window;
  char* buffer;
  int* length;
};

const LineSide kCallerSide = {kUserWindow, chatText.callerBuffer, &chat.callerLength};
const LineSide kSysopSide = {kBotWindow, chat.sysopBuffer, &chat.sysopLength};

void answerWith(const char* text) {
  char copy[kLineBufferSize];  // selectResponse upper-cases its text in place
  std::strncpy(copy, text, sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  botReplyTo(copy);
}

void emptyLine(const LineSide& side) {
  *side.length = 0;
  side.buffer[0] = 0;
}

void gotoWindowCursor(int w) {
  const ChatWindow& win = chatWindow(w);
  gotoXY(win.cursorRow, win.cursorColumn);
}

// Cursor and colour of a window, sent only when the other window had them last.
void activate(DialogState& st, int w) {
  if (st.activeWindow == w) return;
  gotoWindowCursor(w);
  sendText("%s", settings.colorStrings[w == kBotWindow ? kColorBotText : kColorUserText]);
  st.activeWindow = w;
}

void newRow(int w) {
  ChatWindow& win = chatWindow(w);
  ++win.cursorRow;
  win.cursorColumn = win.left;
  if (win.cursorRow > win.bottom) scrollChatWindow(w);
  gotoWindowCursor(w);
}

bool callerLineLogged() { return !line.localMode || chat.mode != kSysopAnswers; }

// The caller's line is done: logged, and answered when the bot has the chat.
void finishCallerLine(DialogState& st) {
  if (callerLineLogged()) writeLog(LogKind::kCaller, chatText.callerBuffer);
  if (chat.mode != kSysopAnswers) {
    st.activeWindow = kNoWindow;
    botReplyTo(chatText.callerBuffer);
  }
}

void backspace(const LineSide& side) {
  ChatWindow& win = chatWindow(side.window);
  if (win.cursorColumn <= win.left || *side.length <= 0) return;
  --*side.length;
  side.buffer[*side.length] = 0;
  --win.cursorColumn;
  sendText("\b \b");
}

void typeCharacter(DialogState& st, const LineSide& side, uint8_t c) {
  ChatWindow& win = chatWindow(side.window);
  sendChar(c);
  int len = *side.length;
  if (len < 0 || len >= kLineMax) len = 0;  // never past the buffer, whatever came before
  side.buffer[len++] = static_cast<char>(c);
  side.buffer[len] = 0;
  *side.length = len;

  if (len >= kLineMax) {
    // Completed early, without a new row: the screen keeps the characters.
    if (side.window == kUserWindow)
      finishCallerLine(st);
    else
      writeLog(LogKind::kAnswer, chat.sysopBuffer);
    emptyLine(side);
    len = 0;
  }

  ++win.cursorColumn;
  if (win.cursorColumn <= win.right) return;

  // Word wrap: the partial word moves to the next row, unless it fills the row by itself.
  int carry = 0;
  const int width = win.right - win.left + 1;
  if (c != ' ') {
    int blank = len - 1;
    while (blank >= 0 && side.buffer[blank] != ' ') --blank;
    if (blank >= 0) carry = len - 1 - blank;
    if (carry >= width) carry = 0;
    for (int i = 0; i < carry; ++i) sendText("\b \b");
  }
  newRow(side.window);
  for (int i = len - carry; i < len; ++i) {
    sendChar(static_cast<uint8_t>(side.buffer[i]));
    ++win.cursorColumn;
  }
}

void completeCallerLine(DialogState& st) {
  newRow(kUserWindow);
  if (callerLineLogged()) writeLog(LogKind::kCaller, chatText.callerBuffer);
  if (chatText.callerBuffer[0] != 0) {
    if (chat.mode != kSysopAnswers) {
      st.activeWindow = kNoWindow;
      botReplyTo(chatText.callerBuffer);
    } else {
      gotoWindowCursor(kBotWindow);
      st.activeWindow = kNoWindow;
    }
  }
  emptyLine(kCallerSide);
}

void completeSysopLine(DialogState& st) {
  newRow(kBotWindow);
  if (chat.sysopBuffer[0] != 0) {
    gotoWindowCursor(kUserWindow);
    st.activeWindow = kNoWindow;
  }
  writeLog(LogKind::kAnswer, chat.sysopBuffer);
  emptyLine(kSysopSide);
}

void toggleControl(DialogState& st) {
  // After an ESC of the caller's in the same pass the chat has ended and stays ended.
  if (chat.mode != kSysopAnswers && chat.mode != kBotAnswers) return;
  chat.mode = chat.mode ^ 1;
  st.activeWindow = kNoWindow;
  gotoWindowCursor(kBotWindow);
  sendText("%s", settings.colorStrings[kColorBotText]);
  const char* message = chat.mode == kSysopAnswers ? kSysopTookControl : kControlReturned;
  std::memcpy(chat.botReply, message, std::strlen(message) + 1);
  typeReply(chat.botReply);
  writeLog(LogKind::kAnswer, chat.botReply);
  emptyLine(kSysopSide);  // a line the sysop left unfinished is not taken up again
}

void endChat(DialogState& st) {
  st.ended = true;
  chat.mode = kChatEnded;
}

// The keys both sides share; the caller's byte and the sysop's ordinary key act alike, each on
// its own window and line.
void editLine(DialogState& st, const LineSide& side, uint16_t key) {
  switch (key) {
    case 8:
    case 0x7F:  // what most of today's terminals and Linux telnet send for Backspace
      backspace(side);
      break;
    case 13:
      if (side.window == kUserWindow)
        completeCallerLine(st);
      else
        completeSysopLine(st);
      break;
    case 18:
      redrawChat();
      st.activeWindow = kNoWindow;
      break;
    case 23:
      clearChatWindow(side.window);
      break;
    case 27:
      endChat(st);
      break;
    default:
      if (key >= 32 && key < 256) typeCharacter(st, side, static_cast<uint8_t>(key));
      break;
  }
}

void handleCallerByte(DialogState& st) {
  activate(st, kUserWindow);
  const uint8_t byte = static_cast<uint8_t>(line.peekedByte);
  if (!line.localMode) receiveByte();
  // A cursor or function key of the caller's terminal starts with ESC too: only an ESC with
  // nothing after it ends the chat. The console's keys come decoded already.
  if (byte == 27 && !line.localMode && readCallerEscape() != kEscapeAlone) return;
  editLine(st, kCallerSide, byte);
}

void handleConsoleKey(DialogState& st) {
  uint16_t key = consoleReadKey();
  if (key == 0) key = static_cast<uint16_t>((consoleReadKey() & 0xFF) << 8);
  // While the bot answers, the sysop's ordinary keys are dropped.
  if (chat.mode != kSysopAnswers && key < 256 && key != 27) return;
  if (key < 256) activate(st, kBotWindow);
  switch (key) {
    case kKeyAltC:
      toggleControl(st);
      break;
    case kKeyUp:
      // No more than a drop file can give: one more would read as a negative allowance.
      if (session.timeLeft < kMostMinutes) ++session.timeLeft;
      showTimeLeft();
      break;
    case kKeyDown:
      --session.timeLeft;
      showTimeLeft();
      break;
    default:
      editLine(st, kSysopSide, key);
      break;
  }
}

// Copies a window's cells from the local screen, as many whole rows as the image holds.
// Returns the number of rows saved.
int saveWindow(const ChatWindow& w, uint8_t* image) {
  const int width = w.right - w.left + 1;
  const int height = w.bottom - w.top + 1;
  if (width <= 0 || height <= 0) return 0;
  int rows = kWindowCells / width;
  if (rows > height) rows = height;
  if (rows <= 0) return 0;
  localReadRect(w.top, w.left, w.top + rows - 1, w.right, image);
  return rows;
}

void restoreWindow(const ChatWindow& w, int rows, const uint8_t* image) {
  if (rows <= 0) return;
  resendRegion(w.top, w.left, w.top + rows - 1, w.right, image);
}

}  // namespace

void botReplyTo(char* text) {
  if (selectResponse(text, chat.botReply) >= 0) writeLog(LogKind::kAnswer, chat.botReply);
  typeReply(chat.botReply);
}

void redrawChat() {
  const int botRows = saveWindow(chat.botWindow, chatText.windowImage);
  const int userRows = saveWindow(chat.userWindow, chatText.userWindowImage);
  drawChatScreen();
  saveCursor();
  restoreWindow(chat.botWindow, botRows, chatText.windowImage);
  restoreWindow(chat.userWindow, userRows, chatText.userWindowImage);
  restoreCursor();
}

void runDialog() {
  DialogState st = {kNoWindow, false, 0};
  writeLog(LogKind::kHeader, nullptr);
  answerWith("OPENING DIALOG");
  st.savedInactivity = session.inactivityLeft;

  for (;;) {
    const int polled = pollInput();
    if (polled != 0) {
      session.inactivityLeft = st.savedInactivity;
    } else if (session.inactivityLeft <= 1 || session.timeLeft <= 1) {
      chat.mode = kChatEnded;
      break;
    }
    if (polled & kPollByte) handleCallerByte(st);
    if (polled & kPollKey) handleConsoleKey(st);
    if (st.ended) break;
    if (polled == 0) idleUntilInput();
  }

  answerWith("ENDING DIALOG");
  pauseMs(500);
}

void showClosingScreen() {
  setColor(7);
  clearScreen();
  sendText("%s  Returning to %s%s\r\n", settings.colorStrings[kColorBracket],
           settings.colorStrings[kColorEmphasis], session.bbsName);
  pauseMs(2000);
}

void runChatSession(const PageStart& paged) {
  ringSysop(paged);
  drawChatScreen();
  runDialog();
  showClosingScreen();
}
