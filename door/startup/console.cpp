// Start-up's part of the console server: what the listing shows of the node is handed over
// once; what changes while the door runs goes down with every refresh of the door's wait.
#include "door/startup/console.h"

#include "door/chat/dialog.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/wait.h"
#include "console/server.h"
#include "platform/pagealert.h"

namespace {

int nodeNumber() { return session.node > 0 ? session.node : 1; }

}  // namespace

void startConsole() {
  pageAlertPrepare(settings.pageAlert,
                   {nodeNumber(), session.userFullName, session.userLocation, session.bbsName});
  // Also with a terminal of its own: the one the door took may be one nobody watches.
  consoleServerStart({nodeNumber(), session.userFullName, session.userLocation, session.bbsName,
                      consoleStatus()},
                     settings.programDir, settings.consoleGroup);
}

void announcePage() {
  consoleServerPageBegins(consoleStatus());
  pageAlertStart();
}
