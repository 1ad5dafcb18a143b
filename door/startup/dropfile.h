// The BBS drop file DORINFO1.DEF.
#pragma once
#include <cstdio>

// Reads the file into the session record, opens the line and takes the tick mark.
// Ends the run through fatalExit on a fault; returns 0 otherwise.
int readDropFile(const char* path);
// One text line of at most 79 characters, its line feed dropped.
void readDropLine(FILE* file, char* buffer);
// Capitalises each blank-separated word: first letter upper, the rest lower.
void properCase(char* text);
