// Code page 437, the PC's character set, against Unicode: the glyphs the sysop's terminal
// draws for the screen cells, and the way back for characters typed at it.
#pragma once
#include <cstdint>

// The character the PC shows for the byte, 00h to 1Fh and 7Fh included (01h is U+263A).
// 00h shows as a blank, as on the PC.
uint16_t cp437CodePoint(uint8_t byte);
// The same as NUL-terminated UTF-8, at most 3 bytes.
const char* cp437Utf8(uint8_t byte);
// The byte 80h to FFh whose glyph is the code point, or -1. ASCII and the glyphs of the
// control bytes are not looked up: typed, they would turn into control keys.
int cp437FromCodePoint(uint32_t codePoint);
