// The local AVATAR/0 interpreter: the codes the door sends and display files hold, drawn on
// the local text window.
#include "door/terminal/render.h"
#include "door/terminal/render_table.h"
#include "platform/console.h"

namespace {

enum AvatarState : int16_t {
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
  currentAttr = byte;
  localSetAttr(byte);
}

void blinkOn(uint8_t) {
  currentAttr |= 0x80;
  localSetAttr(static_cast<uint8_t>(currentAttr));
}

void up(uint8_t) { localGoto(localColumn(), clampTo(localRow() - 1, 1, 25)); }
void down(uint8_t) { localGoto(localColumn(), clampTo(localRow() + 1, 1, 25)); }
void left(uint8_t) { localGoto(clampTo(localColumn() - 1, 1, 80), localRow()); }
void right(uint8_t) { localGoto(clampTo(localColumn() + 1, 1, 80), localRow()); }
void clearToEol(uint8_t) { localClearToEol(); }

void keepFirst(uint8_t byte) { ansiParams[0] = byte; }

// A position outside the window leaves the cursor where it is (localGoto's rule).
void moveTo(uint8_t byte) {
  ansiParams[1] = byte;
  localGoto(ansiParams[1], ansiParams[0]);
}

void repeat(uint8_t count) {
  for (int i = 0; i < count; ++i) localPutChar(static_cast<uint8_t>(ansiParams[0]));
}

constexpr RenderTransition kIdle[] = {
    {0x0C, 0x0C, clearWindow, kAvatarIdle},
    {0x16, 0x16, nullptr, kAvatarCommand},
    {0x19, 0x19, nullptr, kAvatarRepeatChar},
    {0x00, 0xFF, draw, kAvatarIdle},
};

constexpr RenderTransition kCommand[] = {
    {0x01, 0x01, nullptr, kAvatarAttribute},
    {0x02, 0x02, blinkOn, kAvatarIdle},
    {0x03, 0x03, up, kAvatarIdle},
    {0x04, 0x04, down, kAvatarIdle},
    {0x05, 0x05, left, kAvatarIdle},
    {0x06, 0x06, right, kAvatarIdle},
    {0x07, 0x07, clearToEol, kAvatarIdle},
    {0x08, 0x08, nullptr, kAvatarRow},
    {0x00, 0xFF, nullptr, kAvatarIdle},  // unknown command: ignored
};

constexpr RenderTransition kAttribute[] = {{0x00, 0xFF, setAttribute, kAvatarIdle}};
constexpr RenderTransition kRow[] = {{0x00, 0xFF, keepFirst, kAvatarColumn}};
constexpr RenderTransition kColumn[] = {{0x00, 0xFF, moveTo, kAvatarIdle}};
constexpr RenderTransition kRepeatChar[] = {{0x00, 0xFF, keepFirst, kAvatarRepeatCount}};
constexpr RenderTransition kRepeatCount[] = {{0x00, 0xFF, repeat, kAvatarIdle}};

// Indexed by state; a state outside the table counts as idle.
constexpr const RenderTransition* kStates[] = {kIdle,   kCommand,     kAttribute,  kRow,
                                               kColumn, kRepeatChar, kRepeatCount};

}  // namespace

void renderAvatarLocal(uint8_t byte) {
  int16_t s = escapeState;
  const RenderTransition* list = (s >= 0 && s <= kAvatarRepeatCount) ? kStates[s] : kIdle;
  runTransition(list, escapeState, byte);
}
