// What the page is sent, as JSON text. A caller's bytes (names from the drop file, the cells of
// the door's screen) only ever become JSON string contents: code page 437 glyphs written as
// \u escapes, and <, >, & and the quotes escaped too, so that no byte of theirs can end a
// string, open markup or form a control character. The page puts them in as text.
#pragma once
#include <string>

#include "console/client.h"

// The code page 437 text as a JSON string, quotes included; control bytes as '?' (a name) or
// as their PC glyph (a screen cell).
void appendJsonText(std::string& out, const char* text, size_t length, bool cells);
// Plain ASCII the program made itself (a socket name, a sentence), escaped all the same.
void appendJsonAscii(std::string& out, const char* text);

// {"t":"nodes","nodes":[...]} for the node list.
std::string nodesJson(const ConsoleNode* nodes, int count);
// {"t":"status",...} for the attached node.
std::string statusJson(const NodeStatus& status);
// {"t":"screen",...}: the cursor, the bell count and the rows whose bit is set in rows
// (bit r for row r + 1), each as its text and its attributes in hex.
std::string screenJson(const LocalScreen& screen, uint32_t rows);
