// The test platform has no sockets and starts no processes: the remote console and the page
// alert are absent, as on a door whose console could not be served.
#include "console/server.h"
#include "platform/pagealert.h"

bool consoleServerStart(const ConsoleNodeInfo&, const char*, const char*) { return false; }
void consoleServerPageBegins() {}
void consoleServerStop() {}
bool pageAlertPrepare(const char*, const PageAlertInfo&) { return false; }
int pageAlertStart() { return -1; }
