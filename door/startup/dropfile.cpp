// Reading the BBS drop file DORINFO1.DEF.
#include "door/startup/dropfile.h"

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

// Leading white space, an optional sign, decimal digits up to the first other byte.
struct Number {
  int32_t wrapped;  // formed in 32 bits, as the BBS's own readers do
  int16_t held;     // held at the nearest 16-bit value
};

Number parseNumber(const char* text) {
  while (isNumberBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  int32_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + static_cast<uint32_t>(*text - '0');
    if (magnitude <= INT16_MAX) magnitude = magnitude * 10 + (*text - '0');
  }
  if (negative) magnitude = -magnitude;
  int16_t held = magnitude > INT16_MAX   ? INT16_MAX
                 : magnitude < INT16_MIN ? INT16_MIN
                                         : static_cast<int16_t>(magnitude);
  return {static_cast<int32_t>(negative ? 0u - value : value), held};
}

int16_t low16(const char* text) {
  return static_cast<int16_t>(static_cast<uint16_t>(parseNumber(text).wrapped));
}

// A text line with its line feed dropped; false at the end of the file with nothing read.
bool readTextField(FILE* file, char* buffer) {
  if (!readRawLine(file, buffer)) {
    buffer[0] = 0;
    return false;
  }
  size_t n = std::strlen(buffer);
  if (n > 0 && buffer[n - 1] == '\n') buffer[n - 1] = 0;
  return true;
}

// A first name and a last name: the first alone, and both joined by one blank.
void readNames(FILE* file, char* first, char* full) {
  char line[kLineLimit + 1];
  if (!readTextField(file, line)) return;
  copyField(full, line);
  copyField(first, line);
  if (readTextField(file, line)) {
    appendField(full, " ");
    appendField(full, line);
  }
}

}  // namespace

void readDropLine(FILE* file, char* buffer) { readTextField(file, buffer); }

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
  if (readTextField(file, line)) copyField(session.bbsName, line);
  readNames(file, session.sysopFirstName, session.sysopFullName);
  if (readTextField(file, line)) {
    // A port line too short to hold its digit names no port we could check, so it is not
    // taken for a local session: only COM0 means the sysop is at the console.
    uint8_t digit = std::strlen(line) >= 4 ? static_cast<uint8_t>(line[3]) : 0;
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
    session.baudRate = low16(line);
  }
  readRawLine(file, line);  // line 6 is not used
  readNames(file, session.userFirstName, session.userFullName);
  if (readTextField(file, line)) copyField(session.userLocation, line);
  if (readTextField(file, line)) session.termMode = low16(line);
  if (readTextField(file, line)) session.securityLevel = low16(line);
  // A minute count that does not fit 16 bits would wrap to a negative allowance and end the
  // chat at once; it is held at the nearest 16-bit value instead.
  if (readTextField(file, line)) session.timeLeft = parseNumber(line).held;
  std::fclose(file);

  openLine();
  session.tickMark = biosTicks();
  return 0;
}
