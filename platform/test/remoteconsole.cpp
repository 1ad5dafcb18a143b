// The test platform has no sockets and starts no processes: the remote console and the page
// alert are absent, as on a door whose console could not be served.
#include <cstdio>

#include "platform/remoteconsole.h"

bool consoleServerStart(const ConsoleNodeInfo&, const char*, const char*) { return false; }
void consoleServerPageBegins() {}
void consoleServerStop() {}
int consoleClientMain(const char*, int, char**) {
  std::fprintf(stderr, "no console on this platform\n");
  return 1;
}
bool pageAlertPrepare(const char*, const PageAlertInfo&) { return false; }
int pageAlertStart() { return -1; }
