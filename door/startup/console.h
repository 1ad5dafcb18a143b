// The sysop's console for a door without a terminal of its own, and the page alert.
#pragma once

// After the settings are read: serves the local console on the node's socket when the door
// has no terminal, and prepares the page alert.
void startConsole();
// Right before the page: listed as paging from now on, and the alert command starts.
void announcePage();
