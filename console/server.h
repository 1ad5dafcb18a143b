// The console socket server inside the door: the local screen served to sysops elsewhere on
// the machine. Start-up starts it; the platform's wait serves it and hands on the keys it
// brings; the refresh sends what changed.
#pragma once
#include <poll.h>

#include <cstdint>

// What a console listing or a waiting sysop learns about the node. The pointers stay valid for
// the run; the values behind them are read whenever the console is refreshed.
struct ConsoleNodeInfo {
  int node;
  const char* caller;          // the caller's name, code page 437
  const char* city;
  const char* bbs;
  const int* minutesLeft;
  const int* answering;    // 0 the sysop answers, 1 the bot, anything else: the chat ended
};

// Serves the local console on a socket in the door directory's nodes/ folder (doorDir ends in
// '/' or is empty for the current directory). group names the one group whose members may
// attach besides the door's own user and root; empty for none. False when no socket could be
// served; the door runs on without one.
bool consoleServerStart(const ConsoleNodeInfo& info, const char* doorDir, const char* group);
// The page has begun: listed as paging until the local screen's page hint is replaced.
void consoleServerPageBegins();
// Closes the sockets and removes the node's socket file.
void consoleServerStop();
// The door ends with this exit status: the consoles are told (as far as they take it at once),
// then the server stops.
void consoleServerEnds(int exitStatus);

// At most this many descriptors: the listening socket and the attached consoles.
constexpr int kConsolePollMax = 9;

// Fills fds with what the server waits on (consoles with output pending also for writing);
// returns the count, 0 when no server runs. A frame that has become due goes out first.
int consoleServerPollFds(pollfd* fds, int max);
// Ms until the server must run although nothing came (a connection's hello is overdue then,
// or a changed screen's frame is due), -1 for never. Connections already overdue are closed.
int consoleServerTimeoutMs();
// Serves what poll() reported on the descriptors consoleServerPollFds gave. The keys the
// consoles sent (PC key words) go to keys, at most maxKeys of them; returns their count.
int consoleServerHandle(const pollfd* fds, int count, uint16_t* keys, int maxKeys);
// Sends the screen and the status to the consoles where they changed; part of consoleRefresh.
void consoleServerRefresh();
