// Whether the keyword database fits together as kwcomp writes it: every reply offset of
// zOLVARA.KWD at the start of a reply line of zOLVARA.NDX, every line of zOLVARA.NDX a reply
// of the table, the counts within their limits.
#pragma once
#include "door/session/findings.h"

// Reads settings.kwdPath and settings.ndxPath (and looks at zOLVARA.TXT beside them).
void checkDatabase(Findings& findings);
