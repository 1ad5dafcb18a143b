// The door's run from its command line to its end.
#include <cstdio>
#include <cstring>

#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/engine/random.h"
#include "door/engine/response.h"
#include "door/session/config.h"
#include "door/session/session.h"
#include "door/startup/configure.h"
#include "door/startup/console.h"
#include "door/startup/dropfile.h"
#include "door/startup/startup.h"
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

constexpr int kUsageStatus = 64;  // apart from the fatal codes 1 to 6

void usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--line=SPEC] [--term=TYPE] [--node=N] [DROPFILE]\n"
               "  SPEC: stdio (default), fd:N, telnet:N (a socket that speaks telnet),\n"
               "    tcp:HOST:PORT, listen:HOST:PORT (waits for one telnet caller, e.g.\n"
               "    listen:127.0.0.1:2323), or a serial device such as /dev/ttyS0\n"
               "  TYPE: ascii, ansi or avatar, whatever the drop file and zOLVARA.cfg say\n"
               "  N: the BBS node, 1 to 32767, whatever the drop file's name or DOOR32.SYS say\n"
               "  DROPFILE: the BBS drop file, DORINFO1.DEF in the current directory by default;\n"
               "    a file named door32.sys is read as DOOR32.SYS\n"
               "       %s --console [N | --wait]\n"
               "  the sysop's console of a running door: list the nodes, attach to node N,\n"
               "    or wait for a page; Ctrl-] detaches\n",
               self, self);
}

// A node number: decimal digits only, 1 to 32767.
bool parseNode(const char* text, int16_t& node) {
  int32_t value = 0;
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
    if (value > INT16_MAX) return false;
  }
  if (value < 1) return false;
  node = static_cast<int16_t>(value);
  return true;
}

int badValue(const char* self, const char* option) {
  std::fprintf(stderr, "%s: bad value in '%s'\n", self, option);
  usage(self);
  return kUsageStatus;
}

}  // namespace

// Every run-wide record at its start value before the run begins.
void resetRunState() {
  resetSession();
  resetDropFile();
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
  bool lineGiven = false;
  int16_t termOption = -1;  // none given
  int16_t nodeOption = 0;   // none given
  // Options stand before the drop file; anything after it is ignored as before.
  while (first < argc && std::strncmp(argv[first], "--", 2) == 0) {
    const char* option = argv[first];
    if (std::strncmp(option, "--line=", 7) == 0 && option[7]) {
      lineSpec = option + 7;
      lineGiven = true;
    } else if (std::strncmp(option, "--term=", 7) == 0) {
      termOption = termModeByName(option + 7);
      if (termOption < 0) return badValue(self, option);
    } else if (std::strncmp(option, "--node=", 7) == 0) {
      if (!parseNode(option + 7, nodeOption)) return badValue(self, option);
    } else {
      std::fprintf(stderr, "%s: unknown option '%s'\n", self, option);
      usage(self);
      return kUsageStatus;
    }
    ++first;
  }
  const char* dropPath = first < argc ? argv[first] : "DORINFO1.DEF";

  // A log at the file size limit loses its entry (EFBIG); the signal would end the door.
  ignoreFileSizeSignal();
  randomInit(startupSeed(calendarSeconds()));
  readDropFile(dropPath, lineGiven);
  if (nodeOption > 0) session.node = nodeOption;
  // From here a hang-up or SIGTERM ends the door at its next poll, the terminal given back.
  signalsInstall();
  // The sysop's terminal shows the local screen unless the caller is on it.
  if (localMode || std::strcmp(lineSpec, "stdio") != 0) consoleAttachTerminal();

  char ownPath[1024];
  programPath(self, ownPath, sizeof ownPath);
  loadConfiguration(ownPath);
  // The command line wins over the TerminalType setting, which won over the drop file.
  if (termOption >= 0) session.termMode = termOption;
  loadColors();
  loadLayout();
  startConsole();
  announcePage();  // runChatSession pages first
  runChatSession();
  closeLine();
  return 0;
}
