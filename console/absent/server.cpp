// The console server as it is where none can be served (the door's tests on the test
// platform, which has no sockets): it never starts, so there is nothing to wait on and no key
// comes from it.
#include "console/server.h"

bool consoleServerStart(const ConsoleNodeInfo&, const char*, const char*) { return false; }
void consoleServerPageBegins(const ConsoleStatus&) {}
void consoleServerStop() {}
void consoleServerEnds(int) {}
int consoleServerPollFds(pollfd*, int) { return 0; }
int consoleServerTimeoutMs() { return -1; }
int consoleServerHandle(const pollfd*, int, const ConsoleStatus&, uint16_t*, int) { return 0; }
void consoleServerRefresh(const ConsoleStatus&) {}
