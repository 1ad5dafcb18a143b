// The run-wide session record and the one way the door ends on a fault.
#pragma once
#include <cstdint>

constexpr int kNameSize = 36;  // at most 35 characters and the terminating NUL

struct SessionInfo {
  char bbsName[kNameSize];
  char sysopFirstName[kNameSize];
  char sysopFullName[kNameSize];
  char userFirstName[kNameSize];
  char userFullName[kNameSize];
  char userLocation[kNameSize];
  int32_t baudRate;        // as the host wrote it, never negative; 0 for none
  int16_t termMode;        // TermMode: 0 ASCII, 1 ANSI, 2 AVATAR, 3 AVATAR with ANSI save/restore
  int16_t securityLevel;
  int16_t timeLeft;        // minutes
  int16_t minutesUsed;
  int16_t inactivityLeft;  // minutes
  uint32_t tickMark;       // BIOS tick count at the last charged minute boundary
  int16_t node;            // the BBS node the caller is on, 1 and up
};

extern SessionInfo session;

// Start values: texts empty, numbers 0, termMode 1, inactivityLeft 5, node 1.
void resetSession();

// A line for the sysop on standard error, "zOLVARA: " and the text: the reason beside a screen
// text, which stays as it is. printf-style.
void tellSysop(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Shows the message of the code (1 to 6, others "Unknow Error") and ends with it as status.
[[noreturn]] void fatalExit(int16_t code);
// How long fatalExit keeps its message on the screens before the line closes (1.5 s). It is
// defined alone in fatalpause.cpp, so that a test program may link a shorter pause of its own
// in its place; nothing a caller, a drop file or a setting holds reaches it.
extern const int kFatalPauseMs;

// The caller's side of a fatal exit belongs to the terminal layer, which installs it when it is
// reset: tellCaller sends the message down the line, closeLine gives the line back after the
// pause. Until then (or with null members) only the sysop sees the message.
struct FatalLineHooks {
  void (*tellCaller)(int16_t code, const char* message);
  void (*closeLine)();
};
void setFatalLineHooks(FatalLineHooks hooks);
