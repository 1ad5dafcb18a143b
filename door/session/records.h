// The door's run-wide state: a few named records, declared here together and named at every
// use (session.timeLeft, settings.typingDelay, chat.sysopLength, line.peekedByte).
// resetRecords puts all of them back to their start values at once. Fixed sizes only: nothing
// here comes from the heap.
#pragma once
#include <cstdint>

#include "door/session/config.h"
#include "door/session/session.h"
#include "keywords/compacttable.h"
#include "platform/screen.h"

constexpr int kLineBufferSize = 512;  // a typed line or a reply: 511 characters and the NUL
constexpr int kWindowCells = 1000;    // the most cells a chat window holds

// Who answers the caller.
constexpr int kSysopAnswers = 0;
constexpr int kBotAnswers = 1;
constexpr int kChatEnded = -1;

struct ChatWindow {
  int top, left, bottom, right;  // inclusive, 1-based
  int cursorRow, cursorColumn;
};

// The chat: who answers, the two windows, the sysop's line as it is typed and the bot's last
// reply (every chat opens with the bot's greeting, typed into the sysop's line).
struct ChatState {
  int mode;               // kSysopAnswers, kBotAnswers or kChatEnded
  ChatWindow botWindow;   // window 1
  ChatWindow userWindow;  // window 2
  int sysopLength;
  int callerLength;
  char matchedKeyword[kKeywordSlotSize];  // what the last reply answered (@K)
  char sysopBuffer[kLineBufferSize];
  char botReply[kLineBufferSize];  // or the last ALT-C message: typed again when nothing answers
};

// The chat's text: the caller's line as it is typed and the windows' cells. A record of its
// own: written only once the caller types, while the chat's state is written by every door.
struct ChatText {
  char callerBuffer[kLineBufferSize];
  uint8_t windowImage[kWindowCells * 2];      // the bot window's cells while it scrolls or redraws
  uint8_t userWindowImage[kWindowCells * 2];  // the user window's while the chat redraws
};

constexpr int kLineNameSize = 24;  // "telnet:" and any 32-bit descriptor

// The caller's terminal as the door draws it on the local screen: the state of the ANSI and
// AVATAR interpreters (only one of them runs in a given run) and the colour it is in.
struct CallerTerminal {
  int escapeState;  // 0 idle
  int ansiParams[4];
  int paramCount;
  int currentAttr;  // the colour the caller's screen is in; low byte
  ScreenPos savedCursor;
};

// Pacing runs against a deadline (see output.cpp).
struct LinePacing {
  bool running;
  uint32_t deadlineMs;  // when the last byte sent is due to be done
};

// The caller's line: how it is reached, what a poll saw waiting, how output is paced, and the
// caller's terminal as drawn.
struct LineState {
  int port;              // the drop file's COM number; after openLine the line's port
  bool localMode;        // true: no line, the sysop is at the console
  bool opened;           // openLine opened a line
  bool statusDisplayOn;  // the time left is drawn at ClockPos
  const char* name;      // how the BBS hands the line over (--line=LINE), "stdio" by default
  char handleName[kLineNameSize];  // the line a DOOR32.SYS handle names, when it names one
  int peekedByte;        // what the last poll saw on the line (local mode: the keyboard); -1 none
  int peekedKey;         // what the last poll saw on the sysop's keyboard; -1 none
  int emulateBaudRate;   // local mode only
  LinePacing pacing;
  CallerTerminal terminal;
  uint32_t consolesShownMs;  // when the wait last gave the consoles the screen (a flood's pace)
};

extern SessionInfo session;        // the caller, the BBS and the time, from the drop file
extern Settings settings;          // zOLVARA.cfg and the paths of the door's files
extern CompactKeywordTable keywordTable;  // zOLVARA.KWD as read at start-up
extern ChatState chat;             // who answers, the windows, the sysop's line, the last reply
extern ChatText chatText;          // the caller's line and the windows' images
extern LineState line;             // the caller's line and terminal
// The local screen is the platform's record, localScreen (platform/screen.h).

// Every record at its start value: the session's texts empty, numbers 0, termMode ANSI,
// inactivityLeft 5, node 1, a DORINFO1.DEF, the generator unseeded; the settings' defaults and
// empty paths, zOLVARA.cfg forgotten; an empty keyword table, the response file closed; the
// chat: the sysop answers, the default windows with their cursors at their top-left cells,
// every line empty; the line: port 0, local mode, not opened, "stdio", nothing peeked, no
// status display, no pacing, the caller's terminal idle in colour 07h, the consoles never
// refreshed; the screen blank.
// Memory the run has not written stays unwritten.
void resetRecords();
