// The local console: an 80 x 25 text screen of (character, PC attribute) cells used as one
// text window with a cursor and a drawing attribute, and the PC keyboard.
// Positions are 1-based, the row first. The cursor's are relative to the window.
#pragma once
#include <cstddef>
#include <cstdint>

// Text window. It starts as the whole screen.
void localSetWindow(int top, int left, int bottom, int right);
// BEL rings, BS moves left (not past the window's left edge), LF moves down without
// returning, CR goes to the window's left column; every other byte is drawn in the current
// attribute, wrapping at the right edge and scrolling the window at its bottom.
void localPutChar(uint8_t c);
void localClearWindow();   // blanks in the current attribute, cursor to the top-left cell
void localClearToEol();    // blanks from the cursor to the window's right edge
int localColumn();         // cursor column, relative to the window
int localRow();            // cursor row, relative to the window
void localGoto(int row, int column);  // outside the window: nothing happens
void localSetAttr(uint8_t attr);
uint8_t localAttr();
void localPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies a rectangle given in absolute screen positions into (character, attribute) pairs,
// row after row. Parts outside the screen read as blanks in attribute 07h.
void localReadRect(int top, int left, int bottom, int right, uint8_t* cells);

// Keyboard. A key word holds the scan code in the high byte and the character in the low byte
// (character 0 for an extended key).
bool consoleKeyWaiting();
uint16_t consolePeekKey();
// The next key's character; for an extended key 0, and the next call gives its scan code.
uint16_t consoleReadKey();
// Keys that came from elsewhere (an attached console), queued behind those typed here.
void consoleFeedKeys(const uint16_t* keys, int n);
// The most keys one feed takes: the queue holds no more.
constexpr int kConsoleKeysPerWait = 64;

// The program's standard output as the door uses it (fatal messages of codes 1 to 3, a stray
// ESC). Never reaches the caller's line.
void stdoutWrite(const char* bytes, size_t count);
// The program's standard error, for the sysop's reasons beside the screen texts: kept with
// standard output's bytes while the door has the terminal raw, and dropped when the error
// output is the caller's connection.
void stderrWrite(const char* bytes, size_t count);
// The UTF-8 text the sysop's terminal shows for a code page 437 byte, the control bytes as the
// PC's glyphs for them: a text shown this way can hold no control sequence.
const char* sysopGlyph(uint8_t byte);

// Makes the sysop's terminal show the screen as it is now (only changed cells are redrawn).
// Called whenever the door is about to wait; does nothing without a terminal.
void consoleRefresh();
