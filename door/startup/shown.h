// Texts for the sysop's shell (--check, --try): what the door's files and the caller's drop
// file hold is shown by its PC glyphs, so that no byte of it acts on the terminal.
#pragma once
#include <cstdio>

// text to out; a line feed stays a line feed, every other control byte and every byte from
// 80h up shows as the glyph the PC draws for it.
void printShown(FILE* out, const char* text);
