// The door's run from its command line to its end.
#include <cstdio>
#include <cstring>

#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/engine/random.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/startup/configure.h"
#include "door/startup/console.h"
#include "door/startup/dropfile.h"
#include "door/session/session.h"
#include "door/startup/startup.h"
#include "door/terminal/input.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr int kUsageStatus = 64;  // apart from the fatal codes 1 to 6

void usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--line=SPEC] [DROPFILE]\n"
               "  SPEC: stdio (default), fd:N, tcp:HOST:PORT, or a serial device such as "
               "/dev/ttyS0\n"
               "  DROPFILE: the BBS drop file, DORINFO1.DEF in the current directory by default\n",
               self);
}

}  // namespace

// Every run-wide record at its start value before the run begins.
void resetRunState() {
  resetSession();
  resetSettings();
  resetLine();
  resetOutput();
  resetRender();
  resetInput();
  resetResponse();
  resetChatWindows();
  resetDialog();
}

int doorMain(int argc, char** argv) {
  resetRunState();
  const char* self = argc > 0 && argv[0] ? argv[0] : "zOLVARA";
  int first = 1;
  // Options stand before the drop file; anything after it is ignored as before.
  while (first < argc && std::strncmp(argv[first], "--", 2) == 0) {
    const char* option = argv[first];
    if (std::strncmp(option, "--line=", 7) == 0 && option[7]) {
      lineSpec = option + 7;
    } else if (std::strcmp(option, "--console") == 0) {
      return consoleCommand(self, argc - first - 1, argv + first + 1);
    } else {
      std::fprintf(stderr, "%s: unknown option '%s'\n", self, option);
      usage(self);
      return kUsageStatus;
    }
    ++first;
  }
  const char* dropPath = first < argc ? argv[first] : "DORINFO1.DEF";

  randomInit(startupSeed(calendarSeconds()));
  readDropFile(dropPath);
  // The sysop's terminal shows the local screen unless the caller is on it.
  if (localMode || std::strcmp(lineSpec, "stdio") != 0) consoleAttachTerminal();

  char ownPath[1024];
  programPath(self, ownPath, sizeof ownPath);
  loadConfiguration(ownPath);
  loadColors();
  loadLayout();
  startConsole();
  announcePage();  // runChatSession pages first
  runChatSession();
  closeLine();
  return 0;
}
