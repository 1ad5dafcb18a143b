// The two chat windows, and the bot typing its reply into the upper one like a person would:
// a pause after every character, now and then a wrong extra character that is rubbed out
// again, and words that do not fit the row carried over to the next one.
#include "door/engine/chatwindow.h"

#include "door/engine/random.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/output.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kBlank = ' ';
constexpr char kRowBreak = '|';  // a line break inside a reply

// The pauses keep their own running count: how late the last wake-up came is taken off the
// next pause, so that n pauses take n x typingDelay however the scheduler rounds. Time spent
// sending between pauses is not counted (baud emulation still adds its character times). A
// wake-up later than a whole pause (and than kRestartAfterMs) is not made up by shorter
// pauses: the caller keeps seeing one character at a time, never a jump.
constexpr int kRestartAfterMs = 2;

struct TypingPauses {
  int lateMs;  // how far the last pause overshot its due time
};

void pauseAfterCharacter(TypingPauses& pauses) {
  const int delay = settings.typingDelay;
  if (delay <= 0) return;
  int late = pauses.lateMs;
  if (late > kRestartAfterMs && late >= delay) late = 0;
  const uint32_t due = millisecondClock() + static_cast<uint32_t>(delay - late);
  if (delay > late) awaitMs(delay - late);
  const int overshoot = static_cast<int32_t>(millisecondClock() - due);
  pauses.lateMs = overshoot > 0 ? overshoot : 0;
}

const char* windowColor(int w) {
  return settings.colorStrings[w == 1 ? kColorBotText : kColorUserText];
}

// Moves the bot window's cursor to the start of its next row, scrolling when it runs out.
// Returns true when the scroll already placed the caller's cursor.
bool nextBotRow() {
  chat.botWindow.cursorRow++;
  chat.botWindow.cursorColumn = chat.botWindow.left;
  if (chat.botWindow.cursorRow > chat.botWindow.bottom) {
    scrollChatWindow(1);
    return true;
  }
  return false;
}

// The extra character of a typing error: either the character again or a random letter.
// The letter range has 27 codes on purpose ("a" to "{", "A" to "["), as the bot always had.
uint8_t extraCharacter(uint8_t c) {
  if (randomBelow(2) != 0) return c;
  int upper = randomBelow(2);
  int letter = randomBelow(27);
  return static_cast<uint8_t>(97 + letter - 32 * upper);
}

// How many bytes of the word ending at text[end] move to the next row; 0 when the word has no
// blank before it or would not fit a row anyway.
int wordCarry(const char* text, int end, int width) {
  for (int i = end - 1; i >= 0; --i) {
    if (static_cast<uint8_t>(text[i]) == kBlank) {
      int carry = end - i;
      return carry >= width ? 0 : carry;
    }
  }
  return 0;
}

}  // namespace

ChatWindow& chatWindow(int w) { return w == 1 ? chat.botWindow : chat.userWindow; }

void clearChatWindow(int w) {
  ChatWindow& win = chatWindow(w);
  win.cursorRow = win.top;
  win.cursorColumn = win.left;
  sendText("%s", windowColor(w));
  int width = win.right - win.left + 1;
  if (width > 0) {
    for (int row = win.top; row <= win.bottom; ++row) {
      gotoXY(row, win.left);
      sendRepeat(kBlank, width);
    }
  }
  gotoXY(win.cursorRow, win.cursorColumn);
}

void scrollChatWindow(int w) {
  ChatWindow& win = chatWindow(w);
  int h = win.bottom - win.top + 1;
  int width = win.right - win.left + 1;
  win.cursorColumn = win.left;
  if (h < 1 || width < 1) {  // an empty rectangle: nothing to move
    win.cursorRow = win.top;
    gotoXY(win.cursorRow, win.cursorColumn);
    return;
  }
  int mid = win.top + h / 2;
  // The rows kept are the lower half (the larger one when h is odd), bounded so that the copy
  // fits chatText.windowImage, and so that a one-row window frees its row instead of pushing the
  // cursor below the window.
  int keep = h - h / 2;
  int fit = static_cast<int>(kWindowCells / width);
  if (keep > fit) keep = fit;
  if (keep > h - 1) keep = h - 1;
  int firstKept = win.bottom - keep + 1;
  int firstBlank = mid < win.top + keep ? mid : win.top + keep;

  if (keep > 0) localReadRect(firstKept, win.left, win.bottom, win.right, chatText.windowImage);
  sendText("%s", windowColor(w));
  for (int row = firstBlank; row <= win.bottom; ++row) {
    gotoXY(row, win.left);
    sendRepeat(kBlank, width);
  }
  if (keep > 0) resendRegion(win.top, win.left, win.top + keep - 1, win.right, chatText.windowImage);
  win.cursorRow = win.top + keep;
  gotoXY(win.cursorRow, win.cursorColumn);
}

void typeReply(const char* text) {
  ChatWindow& win = chat.botWindow;
  TypingPauses pauses = {0};  // a new reply owes nothing to the last one
  gotoXY(win.cursorRow, win.cursorColumn);
  sendText("%s", windowColor(1));
  bool extraShown = false;
  // errorLevel is at least 10 from the configuration; never let a bad value reach a zero range.
  int rollRange = settings.errorLevel < 0 ? 1 : settings.errorLevel + 1;

  for (int i = 0; i < kLineBufferSize && text[i] != 0 && text[i] != '\n'; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    bool rowBreak = c == kRowBreak || c == '\r';
    // The extra character stays visible for one pause, then goes first in the next step.
    // Usually the next character overwrites it; before a line break nothing would, so it is
    // blanked, or it would stay on the screen (and be copied by a scroll).
    if (extraShown) {
      if (rowBreak) {
        sendText("\b ");
      } else {
        sendChar(kBackspace);
      }
      pauseAfterCharacter(pauses);
      extraShown = false;
    }
    if (rowBreak) {
      if (!nextBotRow()) gotoXY(win.cursorRow, win.cursorColumn);
      continue;
    }
    sendChar(c);
    pauseAfterCharacter(pauses);

    // Drawn for every character, so the sequence of chance does not depend on the column.
    int roll = randomBelow(rollRange);
    if (roll >= 10 && win.cursorColumn < win.right - 1) {
      sendChar(extraCharacter(c));
      pauseAfterCharacter(pauses);
      extraShown = true;
    }

    win.cursorColumn++;
    if (win.cursorColumn > win.right) {
      int width = win.right - win.left + 1;
      int carry = c == kBlank ? 0 : wordCarry(text, i, width);
      for (int k = 0; k < carry; ++k) sendText("\b \b");
      if (!nextBotRow()) gotoXY(win.cursorRow, win.left);
      for (int k = carry; k > 0; --k) {
        sendChar(static_cast<uint8_t>(text[i - k + 1]));
        win.cursorColumn++;
      }
    }
  }
  if (extraShown) {
    sendText("\b ");
    pauseAfterCharacter(pauses);
  }
  nextBotRow();
  gotoXY(chat.userWindow.cursorRow, chat.userWindow.cursorColumn);
}
