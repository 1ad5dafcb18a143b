/*
 * Builds each message by appending to a single string, with no state kept between calls. Text
 * taken from the structs passes through appendCodePoint, which alone decides what is escaped,
 * while keys and numbers go in directly. The node list and the single status share
 * appendStatusFields, so their fields stay alike.
 */
#include "web/viewjson.h"

#include <cstdio>
#include <cstring>

#include "platform/posix/terminal/cp437.h"

namespace {

void appendCodePoint(std::string& out, uint32_t cp) {
  bool plain = cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\' && cp != '<' && cp != '>' && cp != '&' &&
               cp != '\'';
  if (plain) {
    out += static_cast<char>(cp);
    return;
  }
  // Six characters and the terminator need seven bytes; the mask holds the number to four hex
  // digits.
  char esc[8];
  std::snprintf(esc, sizeof esc, "\\u%04x", cp & 0xFFFF);
  out += esc;
}

void appendNumber(std::string& out, long long value) { out += std::to_string(value); }

// Writes neither the braces nor a trailing comma, so callers can put their own fields in front.
void appendStatusFields(std::string& out, const NodeStatus& s) {
  out += "\"node\":";
  appendNumber(out, s.node);
  out += ",\"state\":";
  appendNumber(out, s.state);
  out += ",\"stateName\":";
  appendJsonAscii(out, nodeStateName(s.state));
  out += ",\"left\":";
  appendNumber(out, s.minutesLeft);
  out += ",\"since\":";
  appendNumber(out, static_cast<long long>(s.since));
  out += ",\"pid\":";
  appendNumber(out, s.pid);
  out += ",\"caller\":";
  // strnlen stops at the array's end, should a name fill it with no terminator.
  appendJsonText(out, s.caller, strnlen(s.caller, sizeof s.caller), false);
  out += ",\"city\":";
  appendJsonText(out, s.city, strnlen(s.city, sizeof s.city), false);
  out += ",\"bbs\":";
  appendJsonText(out, s.bbs, strnlen(s.bbs, sizeof s.bbs), false);
}

}  // namespace

// Takes a length because a screen cell may hold byte 0, which must not end the text.
void appendJsonText(std::string& out, const char* text, size_t length, bool cells) {
  out += '"';
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (!cells && (b < 0x20 || b == 0x7F)) appendCodePoint(out, '?');
    else appendCodePoint(out, cp437CodePoint(b));
  }
  out += '"';
}

void appendJsonAscii(std::string& out, const char* text) {
  out += '"';
  for (const char* p = text; *p; ++p) {
    uint8_t b = static_cast<uint8_t>(*p);
    appendCodePoint(out, b < 0x80 ? b : '?');
  }
  out += '"';
}

std::string nodesJson(const ConsoleNode* nodes, int count) {
  std::string out = "{\"t\":\"nodes\",\"nodes\":[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ',';
    out += "{\"id\":";
    appendJsonAscii(out, nodes[i].name);
    out += ',';
    appendStatusFields(out, nodes[i].status);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string statusJson(const NodeStatus& status) {
  std::string out = "{\"t\":\"status\",";
  appendStatusFields(out, status);
  out += '}';
  return out;
}

std::string screenJson(const LocalScreen& screen, uint32_t rows) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "{\"t\":\"screen\",\"cursor\":[";
  appendNumber(out, screen.cursorRow);
  out += ',';
  appendNumber(out, screen.cursorColumn);
  out += "],\"bells\":";
  appendNumber(out, screen.bells);
  out += ",\"rows\":[";
  bool first = true;
  for (int r = 0; r < kScreenRows; ++r) {
    // Bit r selects row r, counted from 0: rows = 5 sends rows 0 and 2. With no bits set the list
    // is empty.
    if (!(rows & (1u << r))) continue;
    if (!first) out += ',';
    first = false;
    out += '[';
    appendNumber(out, r);
    out += ',';
    char text[kScreenColumns];
    char attrs[2 * kScreenColumns + 1];
    for (int c = 0; c < kScreenColumns; ++c) {
      text[c] = static_cast<char>(screen.cells[r][c].ch);
      // Two hex digits per cell, high half first: 0x1f in column 3 puts '1' at index 6 and 'f' at
      // 7.
      attrs[2 * c] = kHex[screen.cells[r][c].attr >> 4];
      attrs[2 * c + 1] = kHex[screen.cells[r][c].attr & 15];
    }
    // appendJsonAscii reads up to a zero byte, unlike the counted text.
    attrs[2 * kScreenColumns] = 0;
    appendJsonText(out, text, kScreenColumns, true);
    out += ',';
    appendJsonAscii(out, attrs);
    out += ']';
  }
  out += "]}";
  return out;
}
