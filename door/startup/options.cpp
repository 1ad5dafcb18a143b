// The door's options. Each is checked here, before the drop file is read or a line opened, so
// that a mistyped command line is a usage error (64) and never a session that fails later.
#include "door/startup/options.h"

#include <cstring>

#include "door/session/config.h"
#include "platform/linename.h"

#ifndef ZOLVARA_VERSION
#define ZOLVARA_VERSION "unknown"
#endif

namespace {

constexpr int kMaxNode = 32767;

// A node number: decimal digits only, 1 to 32767.
bool parseNode(const char* text, int& node) {
  int value = 0;
  if (!*text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
    if (value > kMaxNode) return false;
  }
  if (value < 1) return false;
  node = value;
  return true;
}

const char* valueOf(const char* option, const char* name) {
  size_t length = std::strlen(name);
  return std::strncmp(option, name, length) == 0 ? option + length : nullptr;
}

void usageError(DoorOptions& options, const char* what, const char* option) {
  options.command = DoorCommand::kUsageError;
  std::snprintf(options.error, sizeof options.error, "%s '%s'", what, option);
}

// One option of a chat run; false when it is a usage error (recorded in options).
bool takeChatOption(const char* option, DoorOptions& options) {
  if (const char* line = valueOf(option, "--line=")) {
    if (!lineNameValid(line)) {
      usageError(options, "not a line in", option);
      std::strncat(options.error, ": LINE is stdio, fd:N, telnet:N, tcp:HOST:PORT, listen:HOST:PORT"
                   " (PORT 1 to 65535) or a device path", sizeof options.error - std::strlen(options.error) - 1);
      return false;
    }
    options.line = line;
  } else if (const char* term = valueOf(option, "--term=")) {
    options.termMode = termModeByName(term);
    if (options.termMode < 0) {
      usageError(options, "bad value in", option);
      return false;
    }
  } else if (const char* node = valueOf(option, "--node=")) {
    if (!parseNode(node, options.node)) {
      usageError(options, "bad value in", option);
      return false;
    }
  } else {
    usageError(options, "unknown option", option);
    return false;
  }
  return true;
}

}  // namespace

void parseDoorOptions(int argc, char** argv, DoorOptions& options) {
  options = DoorOptions{};
  options.command = DoorCommand::kChat;
  options.self = argc > 0 && argv[0] ? argv[0] : "zOLVARA";
  options.termMode = -1;
  options.dropPath = "DORINFO1.DEF";
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    if (std::strcmp(argv[first], "--help") == 0) {
      options.command = DoorCommand::kHelp;
      return;
    }
    if (std::strcmp(argv[first], "--version") == 0) {
      options.command = DoorCommand::kVersion;
      return;
    }
    if (std::strcmp(argv[first], "--web") == 0 || std::strncmp(argv[first], "--web=", 6) == 0) {
      options.command = DoorCommand::kWeb;
      options.web = argv[first][5] ? argv[first] + 6 : nullptr;
      if (options.web && !*options.web) usageError(options, "bad value in", argv[first]);
      return;
    }
    if (!takeChatOption(argv[first], options)) return;
  }
  if (first < argc) options.dropPath = argv[first];
}

void printUsage(FILE* out, const char* self) {
  std::fprintf(out,
               "usage: %s [--line=LINE] [--term=TYPE] [--node=N] [DROPFILE]\n"
               "       %s --console [N | --wait]\n"
               "       %s --web[=HOST:PORT]\n"
               "       %s --help | --version\n"
               "Try '%s --help' for more.\n",
               self, self, self, self, self);
}

void printHelp(FILE* out, const char* self) {
  std::fprintf(out,
               "usage: %s [--line=LINE] [--term=TYPE] [--node=N] [DROPFILE]\n"
               "       %s --console [N | --wait]\n"
               "       %s --web[=HOST:PORT]\n"
               "       %s --help | --version\n"
               "\n"
               "A sysop-chat door: pages the sysop, and if nobody answers, the Co-SysOp chats.\n"
               "\n"
               "Options:\n"
               "  --line=LINE  how the BBS hands over the caller:\n"
               "               stdio (default)    standard input and output\n"
               "               fd:N               an inherited, connected socket, raw bytes\n"
               "               telnet:N           an inherited socket that speaks telnet\n"
               "               fd, telnet         the same on DOOR32.SYS's handle\n"
               "               tcp:HOST:PORT      a TCP connection the door makes to the BBS\n"
               "               listen:HOST:PORT   waits for one telnet caller, for a try-out\n"
               "               /dev/ttyS0         a serial port; carrier is DCD\n"
               "  --term=TYPE  ascii, ansi or avatar, whatever the drop file and zOLVARA.cfg say\n"
               "  --node=N     the BBS node, 1 to 32767, whatever the drop file says\n"
               "  DROPFILE     DORINFO1.DEF in the current directory by default; a file\n"
               "               named door32.sys is read as DOOR32.SYS\n"
               "  --console    the sysop's console of a running door: list the nodes, attach\n"
               "               to node N, or wait for a page; Ctrl-] detaches\n"
               "  --web        the console in a browser, on 127.0.0.1:8023 unless HOST:PORT\n"
               "               is given (any other address needs WebCertificate and WebKey)\n"
               "  --help       this text\n"
               "  --version    the version\n"
               "\n"
               "Files, in the directory of the program file:\n"
               "  zOLVARA.cfg                the settings (optional)\n"
               "  zOLVARA.KWD, zOLVARA.NDX   the keyword database that kwcomp compiles\n"
               "                             from zOLVARA.TXT (required)\n"
               "  dEDUZIVO.ASC/.ANS/.AVT     the page screen (optional)\n"
               "  zOLVARA.ASC/.ANS/.AVT      the chat screen (optional)\n"
               "  zOLVARA.LOG                the chat log, appended to\n"
               "  nodes/                     the console sockets of running doors\n"
               "\n"
               "Exit status:\n"
               "  0   the chat ended\n"
               "  1   the line cannot be opened (\"No Fossil driver present!\")\n"
               "  2   the drop file cannot be opened (\"DORINFO1.DEF not found\")\n"
               "  3   the caller hung up (\"Carrier Lost! Line dropped!\")\n"
               "  4   the caller did nothing for too long\n"
               "  5   the caller's time ran out\n"
               "  6   a file cannot be read (\"File I/O error\")\n"
               "  64  the command line cannot be read\n"
               "\n"
               "See zOLVARA(1) and zOLVARA.cfg(5).\n",
               self, self, self, self);
}

void printVersion(FILE* out) { std::fprintf(out, "zOLVARA %s\n", ZOLVARA_VERSION); }
