// The console socket server inside the door: what the real platform's waits and refresh call.
#pragma once
#include <poll.h>

// At most this many descriptors: the listening socket and the attached consoles.
constexpr int kConsolePollMax = 9;

// Fills fds with what the server waits on (consoles with output pending also for writing);
// returns the count, 0 when no server runs.
int consoleServerPollFds(pollfd* fds, int max);
// Serves what poll() reported on the descriptors consoleServerPollFds gave.
void consoleServerHandle(const pollfd* fds, int count);
// Sends the screen and the status to the consoles where they changed; part of consoleRefresh.
void consoleServerRefresh();
// For a pause without a terminal: waits up to ms on the server alone, serving it. False when
// no server runs (the caller sleeps instead).
bool consoleServerWaitMs(int ms);
// Whether a server runs, for the tests.
bool consoleServerRunning();
