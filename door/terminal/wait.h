// The door's one wait. The platform's wait polls the keyboard, the line and the wake pipe; the
// door adds the console sockets to that same poll() as plain descriptors, hands the server
// those that came ready, and feeds the keys they brought into the keyboard. Every wait, pause
// and flush of the door comes here, so that the consoles are served whatever it waits for.
#pragma once
#include <cstdint>

#include "console/server.h"

// What the sysop's consoles show of the chat besides the screen: the session's minutes left and
// who answers (chat.mode). Handed down with every refresh.
ConsoleStatus consoleStatus();

// Blocks until input may be waiting, or until untilTick (compared as a signed 32-bit
// difference); watchLine false leaves the line to its hang-up (platform/wait.h). What was sent
// leaves first.
void awaitInput(uint32_t untilTick, bool watchLine = true);
// Pauses for ms; a hang-up or a request to end cuts it short. What was sent leaves first.
void awaitMs(int ms);
// Everything collected for the caller leaves. A side that is full is waited for, the consoles
// served meanwhile; one that takes nothing for kLineStallMs counts as gone.
void drainLine();
// The byte to the caller; a full collection is drained first.
void sendLineByte(uint8_t byte);
// Under a flood of input the door never waits: the consoles still get a frame this often.
void refreshConsolesIfDue();
