#include "door/startup/shown.h"

#include <cstdint>

#include "platform/console.h"

void printShown(FILE* out, const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '\n' || (*p >= 0x20 && *p < 0x7F)) std::fputc(*p, out);
    else std::fputs(sysopGlyph(static_cast<uint8_t>(*p)), out);
  }
}
