// The output path: every byte for the caller goes down the line, is drawn on the local screen
// by the caller's terminal type, and is paced to the emulated modem rate.
#include "door/terminal/output.h"

#include <cstdarg>
#include <cstdio>

#include "door/session/records.h"
#include "door/terminal/fault.h"
#include "door/terminal/line.h"
#include "door/terminal/render.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/text.h"

const uint8_t kSingleFrame[9] = {0xDA, 0xC4, 0xBF, 0xB3, 0xD9, 0xC4, 0xC0, 0xB3, 0x20};

namespace {

using enum TerminalType;

constexpr uint8_t kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kTextSize = 256;
constexpr int kColorSize = 13;

// Pacing runs against a deadline so that a long text keeps the nominal rate even when each
// wait takes a little longer than asked. Falling further behind than a wait oversleeps (a
// pause between characters or texts) starts the deadline afresh: a pause is never made up
// for by sending the next bytes early.
constexpr int kRestartAfterMs = 2;

// 1000 / (rate / 10) on 16-bit numbers. Rates that give no divisor or a negative delay mean
// no pacing rather than a fault.
int charDelayMs() {
  int tens = line.emulateBaudRate / 10;
  if (tens <= 0) return 0;
  return 1000 / tens;
}

void pace() {
  int delay = charDelayMs();
  if (delay <= 0) return;
  uint32_t now = millisecondClock();
  LinePacing& pacing = line.pacing;
  if (!pacing.running || static_cast<int32_t>(now - pacing.deadlineMs) > kRestartAfterMs) {
    pacing.running = true;
    pacing.deadlineMs = now;
  }
  pacing.deadlineMs += static_cast<uint32_t>(delay);
  int wait = static_cast<int32_t>(pacing.deadlineMs - now);
  if (wait > 0) awaitMs(wait);
}

bool isAvatar(TerminalType mode) { return mode == kAvatar || mode == kAvatarAnsiCursor; }

// AVATAR carries rows and columns as single bytes; 0 means nothing on the caller's side.
uint8_t avatarByte(int value) {
  return static_cast<uint8_t>(value < 1 ? 1 : value > 255 ? 255 : value);
}

void sendBytes(const char* text) {
  for (const char* p = text; *p; ++p) sendChar(static_cast<uint8_t>(*p));
}

// ESC [ blink ; intensity ; foreground ; background m, always 12 characters: each value is
// one digit, or 3 or 4 and one digit.
void ansiColor(uint8_t a, char* out) {
  const char text[] = {'\x1b', '[', (a & 0x80) ? '5' : '0', ';', (a & 0x08) ? '1' : '2', ';', '3',
                       static_cast<char>('0' + kPcToAnsi[a & 7]), ';', '4',
                       static_cast<char>('0' + kPcToAnsi[(a >> 4) & 7]), 'm', 0};
  for (int i = 0; i < kColorSize; ++i) out[i] = text[i];
}

}  // namespace

void sendChar(uint8_t byte) {
  if (!line.localMode) {
    transmitByte(byte);
    if (!carrierPresent()) fatalExit(3);
  }
  switch (session.termMode) {
    case kAscii:
      localPutChar(byte);
      break;
    case kAnsi:
      renderAnsiLocal(byte);
      break;
    case kAvatar:
    case kAvatarAnsiCursor:
      renderAvatarLocal(byte);
      break;
    default:
      break;  // an unknown terminal type is not drawn
  }
  pace();
}

void sendText(const char* format, ...) {
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);  // cut at 255 characters
  va_end(args);
  if (n < 0) return;
  sendBytes(text);
}

void sendPlain(const char* text) {
  for (int i = 0; i < kTextSize - 1 && text[i]; ++i) sendChar(static_cast<uint8_t>(text[i]));
}

void sendNumber(int number) {
  char digits[kDecimalSize];
  formatDecimal(number, 0, digits);
  sendBytes(digits);
}

void sendTextAt(int row, int column, const char* format, ...) {
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gotoXY(row, column);
  if (n < 0) return;
  sendBytes(text);
}

void sendRepeat(uint8_t byte, int count) {
  if (count <= 0) return;
  if (session.termMode > kAnsi) {
    // One count byte holds at most 255; a count of 0 is never sent, a terminal may read it
    // as 256.
    while (count > 0) {
      int part = count > 255 ? 255 : count;
      sendChar(0x19);
      sendChar(byte);
      sendChar(static_cast<uint8_t>(part));
      count -= part;
    }
    return;
  }
  for (int i = 0; i < count; ++i) sendChar(byte);
}

void clearScreen() {
  TerminalType mode = session.termMode;
  if (mode == kAnsi)
    sendBytes("\x1b[2J");
  else if (mode == kAscii || isAvatar(mode))
    sendChar(0x0C);
}

void saveCursor() {
  TerminalType mode = session.termMode;
  if (mode == kAnsi || mode == kAvatarAnsiCursor)
    sendBytes("\x1b[s");
  else if (mode == kAvatar)
    // The local window mirrors the caller's screen, so its cursor is the caller's.
    line.terminal.savedCursor = {localRow(), localColumn()};
}

void restoreCursor() {
  TerminalType mode = session.termMode;
  if (mode == kAnsi || mode == kAvatarAnsiCursor)
    sendBytes("\x1b[u");
  else if (mode == kAvatar)
    gotoXY(line.terminal.savedCursor.row, line.terminal.savedCursor.column);
}

void colorSequence(uint8_t attribute, char* buffer) {
  TerminalType mode = session.termMode;
  buffer[0] = 0;
  if (mode == kAnsi) {
    ansiColor(attribute, buffer);
  } else if (isAvatar(mode) && attribute != 0) {
    // Attribute 0 would end the text after 16h 01h, and the byte sent next would be taken
    // as the attribute; such a colour string stays empty instead.
    buffer[0] = 0x16;
    buffer[1] = 0x01;
    buffer[2] = static_cast<char>(attribute);
    buffer[3] = 0;
  }
}

void setColor(uint8_t attribute) {
  TerminalType mode = session.termMode;
  if (mode == kAnsi) {
    char text[kColorSize];
    ansiColor(attribute, text);
    sendBytes(text);
  } else if (isAvatar(mode)) {
    sendChar(0x16);
    sendChar(0x01);
    sendChar(attribute);
  }
}

void gotoXY(int row, int column) {
  TerminalType mode = session.termMode;
  if (mode == kAnsi) {
    char text[24];
    std::snprintf(text, sizeof text, "\x1b[%d;%dH", row, column);
    sendBytes(text);
  } else if (isAvatar(mode)) {
    sendChar(0x16);
    sendChar(0x08);
    sendChar(avatarByte(row));
    sendChar(avatarByte(column));
  }
}

void drawBox(int top, int left, int bottom, int right, const uint8_t* frame) {
  int inner = right - left - 1;
  gotoXY(top, left);
  sendChar(frame[0]);
  sendRepeat(frame[1], inner);
  sendChar(frame[2]);
  for (int row = top + 1; row <= bottom - 1; ++row) {
    gotoXY(row, left);
    sendChar(frame[7]);
    sendRepeat(frame[8], inner);
    sendChar(frame[3]);
  }
  gotoXY(bottom, left);
  sendChar(frame[6]);
  sendRepeat(frame[5], inner);
  sendChar(frame[4]);
}

void resendRegion(int top, int left, int bottom, int right,
                  const uint8_t* cells) {
  uint8_t last = 0;
  for (int row = top; row <= bottom; ++row) {
    gotoXY(row, left);
    for (int column = left; column <= right; ++column) {
      uint8_t ch = *cells++;
      uint8_t attr = *cells++;
      if (attr != last) {
        last = attr;
        setColor(attr);
      }
      sendChar(ch);
    }
  }
}
