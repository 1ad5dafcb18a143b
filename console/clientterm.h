// The sysop's terminal while `zOLVARA --console` is attached: raw mode and the alternate
// screen, given back on every way out (normal end, the ending signals, a stop from job control).
#pragma once

// False when standard input and output are not both a terminal.
bool clientTermTake();
// Idempotent and async-signal-safe.
void clientTermGiveBack();
// True once after each resize or continue: the screen must be drawn whole.
bool clientTermRedrawDue();
// The window's size; false when unknown.
bool clientTermSize(int* columns, int* rows);
