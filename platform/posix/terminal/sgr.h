// PC text attributes as the colour controls of an ANSI terminal.
#pragma once
#include <cstdint>

// Longest form: ESC [0;5;97;47m and its NUL.
constexpr int kSgrSize = 14;

// Writes the select-graphic-rendition sequence that shows the attribute: a reset, blink (SGR 5)
// for bit 7, the foreground (bright colours 90-97 for bit 3) and the background, with PC colour
// numbers turned into ANSI order. Returns its length.
int attrToSgr(uint8_t attr, char out[kSgrSize]);
