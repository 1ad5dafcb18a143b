// The BBS drop file: DORINFO1.DEF (DORINFOn.DEF on node n), or DOOR32.SYS.
#pragma once
#include <cstdint>

#include "door/session/findings.h"

// Reads the file into the session record, opens the line and takes the tick mark. A file
// named door32.sys in any letter case is read as DOOR32.SYS, any other as DORINFO1.DEF.
// lineGiven: the command line named the line, which then decides it: the session is local
// only when the file says so (COM0, comm type 0) and no line is given.
// Ends the run through fatalExit on a fault: status 2 also for a file with fewer lines than
// its format has (12 for DORINFO1.DEF, 11 for DOOR32.SYS), the missing line named on stderr.
void readDropFile(const char* path, bool lineGiven = false);
// The same reading into the session record without opening the line or ending the run: 0, or
// the fatal code readDropFile would end with. With findings, what is wrong goes there instead
// of to standard error.
int readDropFields(const char* path, bool lineGiven, Findings* findings);
// Capitalises each blank-separated word: first letter upper, the rest lower.
void properCase(char* text);
// The node a drop file's name gives as BBSes write them: DORINFO1.DEF to DORINFO9.DEF nodes 1
// to 9, DORINFO0.DEF node 10, DORINFOA.DEF to DORINFOZ.DEF (any case) nodes 11 to 36; any other
// name 0.
int nodeFromDropName(const char* path);
