// The run-wide session record and the sysop's line on standard error.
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
