// Paging the sysop: a bar that fills about once a second, with the bell in paging hours,
// until the sysop presses C at the console or the bar is full and the bot takes the chat.
#include "door/chat/paging.h"

#include <cstdint>

#include "door/chat/dialog.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/display.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int kTicksPerStep = 18;
constexpr uint8_t kBarEmpty = 177;
constexpr uint8_t kBarFull = 219;
constexpr uint8_t kBell = 7;
constexpr uint8_t kStatusAttr = 112;  // black on light grey
constexpr int kNoKey = -1;

// The configuration caps the length at 60 but has no lower bound: a negative length is
// taken as an empty bar, so paging ends after one pass as it does for 0.
int barLength() { return settings.pageLength < 0 ? 0 : settings.pageLength; }

}  // namespace

bool withinPagingHours(int hour, int startHour, int endHour) {
  if (startHour <= endHour) return startHour <= hour && hour <= endHour;
  return hour >= startHour || hour <= endHour;  // the hours run past midnight
}

PageStart showPageScreen() {
  // The first step is due a step after paging began, however long the screen takes to send.
  const PageStart start = {biosTicks()};
  const int length = barLength();
  if (showDisplayFile(settings.pageScreenBase) != 0) clearScreen();

  // The sysop's hint is for the console alone; it never goes down the line.
  localSetAttr(kStatusAttr);
  localGoto(25, 1);
  localPrint("    Press C to chat with user, otherwise the zOLVARA will assume control...    ");

  sendTextAt(11, 32, "%sPaging SysOp, wait", settings.colorStrings[kColorEmphasis]);
  sendText("%s", settings.colorStrings[kColorHelpText]);
  const int barColumn = (60 - length) / 2 + 11;
  gotoXY(13, barColumn);
  if (length > 0) sendRepeat(kBarEmpty, length);
  gotoXY(13, barColumn);
  sendText("%s", settings.colorStrings[kColorBracket]);
  return start;
}

void ringSysop(const PageStart& start) {
  uint32_t lastStep = start.tick;
  int filled = 0;
  // The hour is asked here, once the caller's first screen has gone: reading the time zone is
  // no part of it.
  const bool ring = withinPagingHours(hourOfDay(), settings.pageStartHour, settings.pageEndHour);
  const int length = barLength();

  int lastKey = kNoKey;
  for (;;) {
    const int polled = pollInput();
    bool busy = false;
    if (polled & kPollKey) {
      uint16_t key = consoleReadKey();
      if (key == 0) key = consoleReadKey();
      lastKey = key;
      busy = true;
    }
    if (lastKey == 'C' || lastKey == 'c') break;

    // Signed difference: stepping keeps going however the count moves on.
    const uint32_t now = biosTicks();
    if (static_cast<int32_t>(now - lastStep) >= kTicksPerStep) {
      ++filled;
      lastStep = now;
      sendChar(kBarFull);
      if (settings.pageSound && ring) sendChar(kBell);
      busy = true;
    }
    if (filled >= length) break;

    // A caller byte stays for the dialog, so it must not keep waking this wait.
    if (!busy) idleUntil(lastStep + kTicksPerStep, (polled & kPollByte) == 0);
  }

  if (line.peekedKey == -1) chat.mode = kBotAnswers;
}
