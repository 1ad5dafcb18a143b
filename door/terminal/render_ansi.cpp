// The local ANSI interpreter: the subset of ANSI X3.64 the door sends and display files hold,
// drawn on the local text window.
#include "door/session/records.h"
#include "door/terminal/render.h"
#include "door/terminal/render_table.h"
#include "platform/console.h"

namespace {

enum AnsiState : int {
  kAnsiIdle = 0,
  kAnsiEscape = 1,  // after ESC
  kAnsiParams = 2,  // after ESC [, collecting parameters
};

// PC colour number to ANSI colour offset; the permutation is its own inverse.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void dispatch(uint8_t byte);

void draw(uint8_t byte) { localPutChar(byte); }

// An ESC that starts no sequence is not drawn: it goes to standard output, and the byte after
// it is taken as if no ESC had come.
void strayEscape(uint8_t byte) {
  stdoutWrite("\x1b", 1);
  line.terminal.escapeState = kAnsiIdle;
  dispatch(byte);
}

void startParams(uint8_t) {
  line.terminal.paramCount = 0;
  for (int& p : line.terminal.ansiParams) p = 0;
}

void digit(uint8_t byte) {
  CallerTerminal& t = line.terminal;
  if (t.paramCount < 0 || t.paramCount > 3) return;  // state set from outside; never index past
  // A parameter wraps at 16 bits, as it always has: a long run of digits moves the cursor and
  // shows as before, and never overflows.
  t.ansiParams[t.paramCount] = static_cast<int16_t>(t.ansiParams[t.paramCount] * 10 + (byte - '0'));
}

// Only four parameters fit: the fourth ";" gives up on the sequence and shows what it held.
void nextParam(uint8_t) {
  CallerTerminal& t = line.terminal;
  ++t.paramCount;
  if (t.paramCount < 4) return;
  localPrint("\x1b[%d,%d;%d;%d", t.ansiParams[0], t.ansiParams[1], t.ansiParams[2], t.ansiParams[3]);
  t.escapeState = kAnsiIdle;
}

void applyColor(int param) {
  int a = line.terminal.currentAttr;
  if (param == 0) a = 0x07;
  else if (param == 1) a |= 0x08;
  else if (param == 2) a &= 0xF7;
  else if (param == 5) a |= 0x80;
  else if (param == 7) a = 0x70;
  else if (param == 8) a = 0x00;
  else if (param >= 30 && param <= 37) a = (a & 0xF8) | kAnsiToPc[param - 30];
  else if (param >= 40 && param <= 47) a = (a & 0x8F) | (kAnsiToPc[param - 40] << 4);
  line.terminal.currentAttr = a;
}

void finalByte(uint8_t byte) {
  CallerTerminal& t = line.terminal;
  ++t.paramCount;
  if (t.paramCount < 1 || t.paramCount > 4) t.paramCount = 1;
  if (byte == 'm') {
    for (int i = 0; i < t.paramCount; ++i) applyColor(t.ansiParams[i]);
    localSetAttr(static_cast<uint8_t>(t.currentAttr));
    return;
  }
  if (t.ansiParams[0] == 0) t.ansiParams[0] = 1;
  if (t.ansiParams[1] == 0) t.ansiParams[1] = 1;
  int p1 = t.ansiParams[0];
  int p2 = t.ansiParams[1];
  switch (byte) {
    case 'A':
      localGoto(clampTo(localRow() - p1, 1, 25), localColumn());
      break;
    case 'B':
      localGoto(clampTo(localRow() + p1, 1, 25), localColumn());
      break;
    case 'C':
      localGoto(localRow(), clampTo(localColumn() + p1, 1, 80));
      break;
    case 0x08:
      t.ansiParams[0] = 1;
      localGoto(localRow(), clampTo(localColumn() - 1, 1, 80));
      break;
    case 'D':
      localGoto(localRow(), clampTo(localColumn() - p1, 1, 80));
      break;
    case 'H':
    case 'f':
      localGoto(p1, p2);
      break;
    case 'J':
      if (p1 == 2)
        localClearWindow();
      else
        localPrint("\x1b[%d%c", p1, 'J');
      break;
    case 'K':
      if (p1 == 2) localGoto(localRow(), 1);
      localClearToEol();
      break;
    case 's':
      t.savedCursor = {localRow(), localColumn()};
      break;
    case 'u':
      localGoto(t.savedCursor.row, t.savedCursor.column);
      break;
    default:
      break;  // not understood: the sequence is dropped
  }
}

using AnsiTransition = RenderTransition<AnsiState>;

constexpr AnsiTransition kIdle[] = {
    {0x00, 0x1A, draw, kAnsiIdle},
    {0x1B, 0x1B, nullptr, kAnsiEscape},
    {0x1C, 0xFF, draw, kAnsiIdle},
};

constexpr AnsiTransition kEscape[] = {
    {0x00, 0x5A, strayEscape, kAnsiIdle},
    {'[', '[', startParams, kAnsiParams},
    {0x5C, 0xFF, strayEscape, kAnsiIdle},
};

// Every byte that is neither a digit nor ";" ends the sequence, control bytes included.
constexpr AnsiTransition kParams[] = {
    {0x00, 0x2F, finalByte, kAnsiIdle},
    {'0', '9', digit, kAnsiParams},
    {':', ':', finalByte, kAnsiIdle},
    {';', ';', nextParam, kAnsiParams},
    {0x3C, 0xFF, finalByte, kAnsiIdle},
};

// Indexed by state; a state outside the machine counts as idle.
constexpr StateTable<AnsiTransition> kStates[] = {stateTable(kIdle), stateTable(kEscape), stateTable(kParams)};
static_assert(isWholeMachine(kStates));

void dispatch(uint8_t byte) { runTransition(kStates, line.terminal.escapeState, byte); }

}  // namespace

void renderAnsiLocal(uint8_t byte) { dispatch(byte); }
