// What the fuzz programs share: a failure that stops the run with a message, a scratch
// directory of the process's own, and the checks that go beyond "no crash" (texts terminated,
// cursors inside their windows, the sysop's terminal stream holding only the door's controls).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/posix/terminal/screendraw.h"

// Prints the finding and aborts, so that libFuzzer keeps the input that led to it.
[[noreturn]] void fuzzFail(const char* file, int line, const char* condition, const char* format,
                           ...) __attribute__((format(printf, 4, 5)));

// FUZZ_CHECK(condition, format, arguments...): the text says what was seen.
#define FUZZ_CHECK(cond, ...)                                     \
  do {                                                            \
    if (!(cond)) fuzzFail(__FILE__, __LINE__, #cond, __VA_ARGS__); \
  } while (0)

// A directory under /tmp for this process, removed when it ends.
const std::string& fuzzDir();
void fuzzWriteFile(const std::string& path, const void* bytes, size_t count);
std::string fuzzReadFile(const std::string& path);

// A text field holds its NUL within size bytes.
void checkTerminated(const char* field, size_t size, const char* name);
// The local screen's window lies on the screen and holds the cursor.
void checkScreenCursor();
// Both chat windows lie where the configuration allows them and hold their cursors.
void checkChatWindows();
// Every text of the session record is terminated.
void checkSessionTexts();

// The sysop's terminal as xterm with autowrap off shows it: the stream drawScreen makes is
// read back byte by byte. Any byte that is not one of the door's own controls (cursor moves,
// the colours, clearing, hiding and showing the cursor, the bell) or a glyph of code page 437
// in valid UTF-8 is a finding, and so is a terminal that then shows anything but the screen.
struct SysopTerminal {
  TerminalView view;
  uint32_t glyph[kScreenRows][kScreenColumns];  // code point shown, kUnknownGlyph before
  uint8_t attr[kScreenRows][kScreenColumns];
  int row, column;  // 1-based
  uint8_t drawAttr;
  bool cursorHidden;
  uint32_t bellsHeard;
  uint32_t draws;
};

void sysopTerminalReset(SysopTerminal* t);
// Draws the local screen as it is now and checks the bytes and their result.
void sysopTerminalDraw(SysopTerminal* t);
