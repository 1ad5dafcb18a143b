// The page alert: a command of the sysop's started when a page begins.
#pragma once
#include <cstdint>

// Prepared at start-up (fixed buffers), started when the page begins, without waiting for it.
// The texts reach the command only as the environment variables ZOLVARA_NODE, ZOLVARA_CALLER,
// ZOLVARA_CITY and ZOLVARA_BBS; the command text is the sysop's own.
struct PageAlertInfo {
  int node;
  const char* caller;
  const char* city;
  const char* bbs;
};
bool pageAlertPrepare(const char* command, const PageAlertInfo& info);  // false: no command
// Starts the prepared command through /bin/sh -c with no descriptor of the door's open.
// Returns the process id of the command, or -1 when none was started.
int pageAlertStart();
