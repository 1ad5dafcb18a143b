// The session record's type (the record is in records.h) and the sysop's line on standard error.
#pragma once
#include <cstdint>

#include "door/session/terminaltype.h"

constexpr int kNameSize = 36;  // at most 35 characters and the terminating NUL

// Minute counts stay within what a drop file and the console's status carry: 16 bits, signed.
constexpr int kMostMinutes = 32767;
constexpr int kLeastMinutes = -32768;

enum DropFileKind : int { kDorinfo = 0, kDoor32 = 1 };

// The R250 generator's state and the linear congruential generator that fills it.
struct RandomState {
  uint16_t words[250];  // the generator's 16-bit words
  int index;
  uint32_t lcg;
};

struct SessionInfo {
  char bbsName[kNameSize];
  char sysopFirstName[kNameSize];
  char sysopFullName[kNameSize];
  char userFirstName[kNameSize];
  char userFullName[kNameSize];
  char userLocation[kNameSize];
  int baudRate;            // as the host wrote it, never negative; 0 for none
  TerminalType termMode;   // as the drop file, zOLVARA.cfg or --term= gave it
  int securityLevel;
  int timeLeft;            // minutes
  int minutesUsed;
  int inactivityLeft;      // minutes
  uint32_t tickMark;       // BIOS tick count at the last charged minute boundary
  int node;                // the BBS node the caller is on, 1 and up
  DropFileKind dropFileKind;  // what the last readDropFile read
  RandomState random;      // every chance decision of the bot draws from here
};

// A line for the sysop on standard error, "zOLVARA: " and the text: the reason beside a screen
// text, which stays as it is. printf-style.
void tellSysop(const char* format, ...) __attribute__((format(printf, 1, 2)));
