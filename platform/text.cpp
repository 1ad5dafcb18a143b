#include "platform/text.h"

#include <cstring>

void copyCut(char* out, size_t size, const char* from, size_t count) {
  if (size == 0) return;
  if (count > size - 1) count = size - 1;
  std::memcpy(out, from, count);
  out[count] = 0;
}

void copyCut(char* out, size_t size, const char* from) { copyCut(out, size, from, std::strlen(from)); }

void appendCut(char* out, size_t size, const char* from) {
  size_t used = std::strlen(out);
  if (used < size) copyCut(out + used, size - used, from);
}

bool equalsCaseless(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

int formatDecimal(int value, int width, char* out) {
  char digits[kDecimalSize];
  int count = 0;
  // In unsigned arithmetic: the most negative int has no positive twin.
  unsigned int magnitude = value < 0 ? 0u - static_cast<unsigned int>(value) : static_cast<unsigned int>(value);
  do digits[count++] = static_cast<char>('0' + magnitude % 10);
  while ((magnitude /= 10) != 0);
  int length = 0;
  if (value < 0) out[length++] = '-';
  for (int pad = width - length - count; pad > 0 && length < kDecimalSize - 1 - count; --pad) out[length++] = '0';
  while (count > 0) out[length++] = digits[--count];
  out[length] = 0;
  return length;
}
