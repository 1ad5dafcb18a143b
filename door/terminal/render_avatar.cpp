// The local AVATAR/0 interpreter: the codes the door sends and display files hold, drawn on
// the local text window.
#include "door/session/records.h"
#include "door/terminal/render.h"
#include "door/terminal/render_table.h"
#include "platform/console.h"

namespace {

enum AvatarState : int {
  kAvatarIdle = 0,
  kAvatarCommand = 1,      // after 16h
  kAvatarAttribute = 2,    // 16h 01h: attribute byte expected
  kAvatarRow = 3,          // 16h 08h: row expected
  kAvatarColumn = 4,       // 16h 08h row: column expected
  kAvatarRepeatChar = 5,   // 19h: character to repeat expected
  kAvatarRepeatCount = 6,  // 19h char: count expected
};

void draw(uint8_t byte) { localPutChar(byte); }
void clearWindow(uint8_t) { localClearWindow(); }

void setAttribute(uint8_t byte) {
  line.terminal.currentAttr = byte;
  localSetAttr(byte);
}

void blinkOn(uint8_t) {
  line.terminal.currentAttr |= 0x80;
  localSetAttr(static_cast<uint8_t>(line.terminal.currentAttr));
}

void up(uint8_t) { localGoto(clampTo(localRow() - 1, 1, 25), localColumn()); }
void down(uint8_t) { localGoto(clampTo(localRow() + 1, 1, 25), localColumn()); }
void left(uint8_t) { localGoto(localRow(), clampTo(localColumn() - 1, 1, 80)); }
void right(uint8_t) { localGoto(localRow(), clampTo(localColumn() + 1, 1, 80)); }
void clearToEol(uint8_t) { localClearToEol(); }

void keepFirst(uint8_t byte) { line.terminal.ansiParams[0] = byte; }

// A position outside the window leaves the cursor where it is (localGoto's rule).
void moveTo(uint8_t byte) {
  line.terminal.ansiParams[1] = byte;
  localGoto(line.terminal.ansiParams[0], line.terminal.ansiParams[1]);
}

void repeat(uint8_t count) {
  for (int i = 0; i < count; ++i) localPutChar(static_cast<uint8_t>(line.terminal.ansiParams[0]));
}

using AvatarTransition = RenderTransition<AvatarState>;

constexpr AvatarTransition kIdle[] = {
    {0x00, 0x0B, draw, kAvatarIdle},
    {0x0C, 0x0C, clearWindow, kAvatarIdle},
    {0x0D, 0x15, draw, kAvatarIdle},
    {0x16, 0x16, nullptr, kAvatarCommand},
    {0x17, 0x18, draw, kAvatarIdle},
    {0x19, 0x19, nullptr, kAvatarRepeatChar},
    {0x1A, 0xFF, draw, kAvatarIdle},
};

constexpr AvatarTransition kCommand[] = {
    {0x00, 0x00, nullptr, kAvatarIdle},  // unknown command: ignored
    {0x01, 0x01, nullptr, kAvatarAttribute},
    {0x02, 0x02, blinkOn, kAvatarIdle},
    {0x03, 0x03, up, kAvatarIdle},
    {0x04, 0x04, down, kAvatarIdle},
    {0x05, 0x05, left, kAvatarIdle},
    {0x06, 0x06, right, kAvatarIdle},
    {0x07, 0x07, clearToEol, kAvatarIdle},
    {0x08, 0x08, nullptr, kAvatarRow},
    {0x09, 0xFF, nullptr, kAvatarIdle},  // unknown command: ignored
};

constexpr AvatarTransition kAttribute[] = {{0x00, 0xFF, setAttribute, kAvatarIdle}};
constexpr AvatarTransition kRow[] = {{0x00, 0xFF, keepFirst, kAvatarColumn}};
constexpr AvatarTransition kColumn[] = {{0x00, 0xFF, moveTo, kAvatarIdle}};
constexpr AvatarTransition kRepeatChar[] = {{0x00, 0xFF, keepFirst, kAvatarRepeatCount}};
constexpr AvatarTransition kRepeatCount[] = {{0x00, 0xFF, repeat, kAvatarIdle}};

// Indexed by state; a state outside the machine counts as idle.
constexpr StateTable<AvatarTransition> kStates[] = {
    stateTable(kIdle),   stateTable(kCommand),     stateTable(kAttribute),  stateTable(kRow),
    stateTable(kColumn), stateTable(kRepeatChar), stateTable(kRepeatCount),
};
static_assert(isWholeMachine(kStates));

}  // namespace

void renderAvatarLocal(uint8_t byte) { runTransition(kStates, line.terminal.escapeState, byte); }
