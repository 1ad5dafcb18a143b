// Reading the BBS drop file DORINFO1.DEF.
#include "door/session/dropfile.h"

#include <cstdint>
#include <cstring>

#include "door/session/session.h"
#include "door/terminal/line.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr int kLineLimit = 79;  // characters a drop-file line is read with

// One line with its line feed kept; false at the end of the file with nothing read.
bool readRawLine(FILE* file, char* buffer) {
  return readTextLine(buffer, kLineLimit + 1, file) != nullptr;
}

void copyField(char* field, const char* text) { copyCut(field, kNameSize, text); }

void appendField(char* field, const char* text) { appendCut(field, kNameSize, text); }

bool isNumberBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Leading white space, an optional sign, decimal digits; wraps as a 32-bit value.
int32_t parseNumber(const char* text) {
  while (isNumberBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + static_cast<uint32_t>(*text++ - '0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// A minute count that does not fit 16 bits would wrap to a negative allowance and end the
// chat at once; it is held at the nearest 16-bit value instead.
int16_t saturate16(const char* text) {
  while (isNumberBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int32_t value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value < 100000) value = value * 10 + (*text - '0');
    ++text;
  }
  if (negative) value = -value;
  if (value > INT16_MAX) return INT16_MAX;
  if (value < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(value);
}

}  // namespace

void readDropLine(FILE* file, char* buffer) {
  if (!readRawLine(file, buffer)) {
    buffer[0] = 0;
    return;
  }
  size_t n = std::strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = 0;
}

void properCase(char* text) {
  bool wordStart = true;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    if (*p == ' ') {
      wordStart = true;
      continue;
    }
    if (wordStart) {
      if (*p >= 'a' && *p <= 'z') *p = static_cast<unsigned char>(*p - 32);
    } else if (*p >= 'A' && *p <= 'Z') {
      *p = static_cast<unsigned char>(*p + 32);
    }
    wordStart = false;
  }
}

int readDropFile(const char* path) {
  FILE* file = openCaseless(path, "rb");
  if (!file) fatalExit(2);
  if (std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    fatalExit(6);
  }

  // A file that ends early leaves the fields of the missing lines at their start values.
  char line[kLineLimit + 1];
  char scratch[kLineLimit + 1];
  auto textLine = [&](char* out) {
    if (!readRawLine(file, out)) return false;
    size_t n = std::strlen(out);
    if (n > 0 && out[n - 1] == '\n') out[n - 1] = 0;
    return true;
  };

  if (textLine(line)) copyField(session.bbsName, line);
  if (textLine(line)) {
    copyField(session.sysopFullName, line);
    copyField(session.sysopFirstName, line);
    if (textLine(scratch)) {
      appendField(session.sysopFullName, " ");
      appendField(session.sysopFullName, scratch);
    }
  }
  if (textLine(scratch)) {
    // A port line too short to hold its digit names no port we could check, so it is not
    // taken for a local session: only COM0 means the sysop is at the console.
    uint8_t digit = std::strlen(scratch) >= 4 ? static_cast<uint8_t>(scratch[3]) : 0;
    fossilPort = static_cast<uint8_t>(digit - 48);
  }
  if (readRawLine(file, line)) {
    // The rate ends at the first blank, control byte or byte from 80h up.
    for (char* p = line;; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c <= 0x20 || c >= 0x80) {
        *p = 0;
        break;
      }
    }
    session.baudRate = low16(parseNumber(line));
  }
  readRawLine(file, line);  // line 6 is not used
  if (textLine(line)) {
    copyField(session.userFullName, line);
    copyField(session.userFirstName, line);
    if (textLine(scratch)) {
      appendField(session.userFullName, " ");
      appendField(session.userFullName, scratch);
    }
  }
  if (textLine(line)) copyField(session.userLocation, line);
  if (textLine(line)) session.termMode = low16(parseNumber(line));
  if (textLine(line)) session.securityLevel = low16(parseNumber(line));
  if (textLine(line)) session.timeLeft = saturate16(line);
  std::fclose(file);

  openLine();
  session.tickMark = biosTicks();
  return 0;
}
