// The door's run from its command line to its end.
#include <cstdio>
#include <cstring>

#include "door/chat/dialog.h"
#include "door/chat/paging.h"
#include "door/engine/chatwindow.h"
#include "door/engine/random.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/session/session.h"
#include "door/session/settingsfile.h"
#include "door/startup/check.h"
#include "door/startup/configure.h"
#include "door/startup/console.h"
#include "door/startup/dropfile.h"
#include "door/startup/options.h"
#include "door/startup/startup.h"
#include "door/startup/trybot.h"
#include "door/startup/web.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// A door directory the door cannot write loses the chat log and the console socket without a
// word on the screen (the chat goes on): the sysop hears it once, here.
void warnIfDoorDirectoryIsShut() {
  int logError = settings.saveLog ? writeFailure(settings.logPath) : 0;
  char nodes[kPathSize + 8];
  std::snprintf(nodes, sizeof nodes, "%snodes", settings.programDir);
  int consoleError = writeFailure(nodes);
  if (!logError && !consoleError) return;
  const char* lost = !consoleError ? "no chat log" : !logError ? "no console" : "no chat log, no console";
  tellSysop("the door directory %s cannot be written (%s): %s",
            settings.programDir[0] ? settings.programDir : "./",
            std::strerror(logError ? logError : consoleError), lost);
}

// The settings beside the program's own file. A call of its own: the path's buffer is on the
// stack only while the settings are read, not under every later call of the run.
__attribute__((noinline)) void loadOwnConfiguration(const char* self) {
  char ownPath[1024];
  programPath(self, ownPath, sizeof ownPath);
  loadConfiguration(ownPath, true);
}

// The session the BBS started the door for.
int runChat(const DoorOptions& options) {
  bool lineGiven = options.line != nullptr;
  if (lineGiven) line.name = options.line;
  // Files read up to the caller's first screen are closed after it, and the settings' text given
  // back.
  holdReadFiles();
  randomInit(startupSeed(calendarSeconds()));
  readDropFile(options.dropPath, lineGiven);
  if (options.node > 0) session.node = options.node;
  // From here a hang-up or SIGTERM ends the door at its next poll, the terminal given back.
  signalsInstall();
  // The sysop's terminal shows the local screen unless the caller is on it.
  if (line.localMode || std::strcmp(line.name, "stdio") != 0) consoleAttachTerminal();

  loadOwnConfiguration(options.self);
  // The command line wins over the TerminalType setting, which won over the drop file.
  if (options.termGiven) session.termMode = options.termType;
  loadColors();
  loadLayout();
  // The caller's first screen leaves before what is not for it: the keyword table's read (a
  // missing table has stopped the door already), the checks and the socket.
  PageStart paged = showPageScreen();
  flushLine();
  releaseReadFiles();
  releaseConfigText();
  readOpenedKeywords();
  // A log at the file size limit loses its entry (EFBIG); the signal would end the door. No
  // file of the door's is written before.
  ignoreFileSizeSignal();
  warnIfDoorDirectoryIsShut();
  startConsole();
  announcePage();
  runChatSession(paged);
  closeLine();
  return 0;
}

}  // namespace

int doorMain(int argc, char** argv) {
  resetRecords();
  DoorOptions options;
  parseDoorOptions(argc, argv, options);
  switch (options.command) {
    case DoorCommand::kHelp:
      printHelp(stdout, options.self);
      return 0;
    case DoorCommand::kVersion:
      printVersion(stdout);
      return 0;
    case DoorCommand::kUsageError:
      std::fprintf(stderr, "%s: %s\n", options.self, options.error);
      printUsage(stderr, options.self);
      return kUsageStatus;
    case DoorCommand::kWeb:
      return webCommand(options.self, options.web);
    case DoorCommand::kCheck:
      return checkCommand(options);
    case DoorCommand::kTry:
      return tryCommand(options);
    case DoorCommand::kChat:
      break;
  }
  return runChat(options);
}
