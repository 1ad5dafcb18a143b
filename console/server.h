// The console socket server inside the door: the local screen served to sysops elsewhere on
// the machine. Start-up starts it; the door's wait polls its descriptors in the platform's one
// wait, hands it those that are ready and takes back the keys they brought; every refresh
// sends what changed. What the chat is doing comes as a status record with every call that
// sends: the server reads nothing of the door's.
#pragma once
#include <poll.h>

#include <cstdint>

// What changes while the door runs, handed down with every refresh.
struct ConsoleStatus {
  int minutesLeft;
  int answering;  // 0 the sysop answers, 1 the bot, anything else: the chat ended
};

// What a console listing or a waiting sysop learns about the node, copied at the start.
struct ConsoleNodeInfo {
  int node;
  const char* caller;          // the caller's name, code page 437
  const char* city;
  const char* bbs;
  ConsoleStatus status;        // as it starts
};

// Serves the local console on a socket in the door directory's nodes/ folder (doorDir ends in
// '/' or is empty for the current directory). group names the one group whose members may
// attach besides the door's own user and root; empty for none. False when no socket could be
// served; the door runs on without one.
bool consoleServerStart(const ConsoleNodeInfo& info, const char* doorDir, const char* group);
// The page has begun: listed as paging until the local screen's page hint is replaced.
void consoleServerPageBegins(const ConsoleStatus& status);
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
int consoleServerHandle(const pollfd* fds, int count, const ConsoleStatus& status, uint16_t* keys,
                        int maxKeys);
// Sends the screen and the status to the consoles where they changed; done whenever the door
// is about to wait.
void consoleServerRefresh(const ConsoleStatus& status);
