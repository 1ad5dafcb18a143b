// Reading one response line from zOLVARA.NDX; the file is opened for this one read only.
#include <cstdio>

#include "keywords/keywords.h"
#include "platform/files.h"

int readResponseLine(const char* ndxPath, uint32_t offset, char* line) {
  line[0] = '\0';
  FILE* file = openCaseless(ndxPath, "rb");
  if (file == nullptr) return 0;
  int length = 0;
  // Where long is 32 bits, an offset above its range cannot be sought; it reads as "".
  constexpr bool kLongHoldsOffsets = sizeof(long) > sizeof(uint32_t);
  if ((kLongHoldsOffsets || offset <= 0x7FFFFFFFu) &&
      std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0) {
    // Seeking past the end succeeds; the first read then meets the end and the text stays "".
    while (length < kResponseLineMax) {
      int c = std::getc(file);
      // A NUL cannot be part of a stored response: a damaged file's text ends there.
      if (c == EOF || c == '\0') break;
      line[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  }
  line[length] = '\0';
  std::fclose(file);
  return length;
}
