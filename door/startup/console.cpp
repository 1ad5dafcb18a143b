// Start-up's part of the console server: the run-wide values the listing shows are handed to
// the server as pointers, so that no subsystem below calls up to report its state.
#include "door/startup/console.h"

#include "door/chat/dialog.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "console/server.h"
#include "platform/pagealert.h"

namespace {

static_assert(kSysopAnswers == 0 && kBotAnswers == 1, "the platform reads chatMode as 0 sysop, 1 bot");

int nodeNumber() { return session.node > 0 ? session.node : 1; }

}  // namespace

void startConsole() {
  pageAlertPrepare(settings.pageAlert,
                   {nodeNumber(), session.userFullName, session.userLocation, session.bbsName});
  // Also with a terminal of its own: the one the door took may be one nobody watches.
  consoleServerStart({nodeNumber(), session.userFullName, session.userLocation, session.bbsName,
                      &session.timeLeft, &chatMode},
                     settings.programDir, settings.consoleGroup);
}

void announcePage() {
  consoleServerPageBegins();
  pageAlertStart();
}
