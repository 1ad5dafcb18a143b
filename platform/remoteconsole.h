// The local console served to sysops elsewhere on the machine, for a door that has no
// terminal of its own: start-up names what the listing shows, the platform does the rest.
// The page alert: a command of the sysop's started when a page begins.
#pragma once
#include <cstdint>

// What a console listing or a waiting sysop learns about the node. The pointers stay valid for
// the run; the values behind them are read whenever the console is refreshed.
struct ConsoleNodeInfo {
  int16_t node;
  const char* caller;          // the caller's name, code page 437
  const char* city;
  const char* bbs;
  const int16_t* minutesLeft;
  const int16_t* answering;    // 0 the sysop answers, 1 the bot, anything else: the chat ended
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

// `zOLVARA --console [N | --wait]`: lists the running nodes, attaches to one, or waits for a
// page. args are the words after --console. Returns the exit status.
int consoleClientMain(const char* doorDir, int argc, char** argv);

// The page alert. Prepared at start-up (fixed buffers), started when the page begins, without
// waiting for it. The texts reach the command only as the environment variables ZOLVARA_NODE,
// ZOLVARA_CALLER, ZOLVARA_CITY and ZOLVARA_BBS; the command text is the sysop's own.
struct PageAlertInfo {
  int16_t node;
  const char* caller;
  const char* city;
  const char* bbs;
};
bool pageAlertPrepare(const char* command, const PageAlertInfo& info);  // false: no command
// Starts the prepared command through /bin/sh -c with no descriptor of the door's open.
// Returns the process id of the command, or -1 when none was started.
int pageAlertStart();
