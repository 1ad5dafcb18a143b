// What the caller's terminal shows, numbered as a DORINFO1.DEF graphics line numbers it.
#pragma once

// A drop file may give a number outside these: it is kept as it is, and such a terminal is
// drawn nothing locally and shown no display file.
enum class TerminalType : int {
  kAscii = 0,
  kAnsi = 1,
  kAvatar = 2,
  kAvatarAnsiCursor = 3,  // AVATAR, the cursor saved and restored by ANSI's sequences
};

constexpr bool isKnownTerminal(TerminalType type) {
  return type >= TerminalType::kAscii && type <= TerminalType::kAvatarAnsiCursor;
}

// "ASCII", "ANSI" or "AVATAR" in any letter case, as zOLVARA.cfg and --term= name them; false
// for anything else, type unchanged.
bool terminalTypeByName(const char* name, TerminalType* type);
