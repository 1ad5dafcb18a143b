// The door's run-wide state: a few named records, declared here together and named at every
// use (session.timeLeft, settings.typingDelay, keywordTable.groups). resetRecords puts all of
// them back to their start values at once. Fixed sizes only: nothing here comes from the heap.
#pragma once

#include "door/session/config.h"
#include "door/session/session.h"
#include "keywords/keywords.h"
#include "platform/screen.h"

extern SessionInfo session;        // the caller, the BBS and the time, from the drop file
extern Settings settings;          // zOLVARA.cfg and the paths of the door's files
extern KeywordTable keywordTable;  // zOLVARA.KWD as read at start-up
// The local screen is the platform's record, localScreen (platform/screen.h).

// Every record at its start value: the session's texts empty, numbers 0, termMode ANSI,
// inactivityLeft 5, node 1; the settings' defaults and empty paths, zOLVARA.cfg forgotten;
// an empty keyword table, the response file closed. Memory the run has not written stays
// unwritten.
void resetRecords();
