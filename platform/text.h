// Texts in fixed buffers: copies that cut instead of overrunning.
#pragma once
#include <cstddef>

// Copies at most count bytes of from (and never past size - 1) into out, NUL-terminated.
void copyCut(char* out, size_t size, const char* from, size_t count);
// The whole of from, cut to the buffer.
void copyCut(char* out, size_t size, const char* from);
// Appends from to the text in out, cut to the buffer.
void appendCut(char* out, size_t size, const char* from);

// value in decimal, as printf's "%0*d" writes it with that width (the sign counted in it),
// NUL-terminated into out, which holds 12 bytes; the length. Without the C library's
// formatting, whose frames are the deepest a door's stack would go.
constexpr int kDecimalSize = 12;
int formatDecimal(int value, int width, char* out);

// True when a and b are the same text but for the letter case of a to z, as DOS compared names
// and setting values; other bytes (CP437 letters too) must match exactly.
bool equalsCaseless(const char* a, const char* b);
