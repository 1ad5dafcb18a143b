// What kwcomp says about a script beside compiling it: each finding on standard error with its
// line, "zOLVARA.TXT line N: ...", and counted for the summary and --strict. The database the
// script gives stays exactly the same with or without findings.
#pragma once
#include <cstdint>

// Forgets the findings and keywords of an earlier compilation.
void resetWarnings();

void warnAt(uint32_t line, const char* format, ...) __attribute__((format(printf, 2, 3)));

// How many findings there were.
int warningCount();

// A response line as stored: each "@" that is not one of the door's macros.
void checkMacros(uint32_t line, const char* response);

// A keyword stored in the group whose header is on groupLine: said when an earlier group
// holds the same one (both then answer a text with it), and when it is one character long.
// keyword is its slot in the table being built, remembered until the next resetWarnings.
void checkKeyword(uint32_t line, const char* keyword, uint32_t groupLine);
