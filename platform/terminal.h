// The sysop's terminal as the local console's front-end.
#pragma once

// Takes the terminal when standard input and output are both ttys: raw mode, the local
// screen drawn there, keys read from it. Without a terminal nothing happens.
void consoleAttachTerminal();
// Gives the terminal back as it was. Safe to call more than once.
void consoleDetachTerminal();
// The descriptor keys arrive on, -1 without a terminal.
int consoleInputFd();
