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

// A seed for --try: decimal digits, 0 to 4294967295.
bool parseSeed(const char* text, unsigned& seed) {
  if (!*text) return false;
  unsigned long long value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + static_cast<unsigned>(*text - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  seed = static_cast<unsigned>(value);
  return true;
}

// A command of its own (--check, --try) in place of the chat; false when two are given.
bool takeCommand(DoorCommand command, const char* option, DoorOptions& options) {
  if (options.command != DoorCommand::kChat) {
    usageError(options, "one of --check and --try at a time:", option);
    return false;
  }
  options.command = command;
  return true;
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
    if (!terminalTypeByName(term, &options.termType)) {
      usageError(options, "bad value in", option);
      return false;
    }
    options.termGiven = true;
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
  options.dropPath = "DORINFO1.DEF";
  int first = 1;
  const char* seedOption = nullptr;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* option = argv[first];
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "--version") == 0) {
      options.command = option[2] == 'h' ? DoorCommand::kHelp : DoorCommand::kVersion;
      return;
    }
    bool taken = true;
    if (std::strcmp(option, "--check") == 0) {
      taken = takeCommand(DoorCommand::kCheck, option, options);
    } else if (std::strcmp(option, "--try") == 0) {
      taken = takeCommand(DoorCommand::kTry, option, options);
    } else if (std::strcmp(option, "--web") == 0 || std::strncmp(option, "--web=", 6) == 0) {
      options.command = DoorCommand::kWeb;
      options.web = option[5] ? option + 6 : nullptr;
      if (options.web && !*options.web) usageError(options, "bad value in", option);
      return;
    } else if (std::strcmp(option, "--seed") == 0 || std::strncmp(option, "--seed=", 7) == 0) {
      const char* value = option[6] == '=' ? option + 7 : first + 1 < argc ? argv[++first] : "";
      seedOption = option;
      options.seedGiven = true;
      if (!parseSeed(value, options.seed)) {
        usageError(options, "--seed takes a number from 0 to 4294967295, not", value);
        return;
      }
    } else {
      taken = takeChatOption(option, options);
    }
    if (!taken) return;
  }
  if (seedOption && options.command != DoorCommand::kTry) {
    usageError(options, "--seed goes with --try:", seedOption);
    return;
  }
  if (first < argc) {
    options.dropPath = argv[first];
    options.dropGiven = true;
  }
  bool ownCommand = options.command == DoorCommand::kCheck || options.command == DoorCommand::kTry;
  if (ownCommand && first + 1 < argc) usageError(options, "one drop file at most; not", argv[first + 1]);
}

namespace {

// Each form of the command line, "%s" for the program as it was started.
constexpr const char* kSynopsis[] = {
    "%s [--line=LINE] [--term=TYPE] [--node=N] [DROPFILE]",
    "%s --check [DROPFILE]",
    "%s --try [--seed N] [DROPFILE]",
    "%s --console [N | --list | --wait]",
    "%s --web[=HOST:PORT]",
    "%s --help | --version",
};

void printSynopsis(FILE* out, const char* self) {
  bool first = true;
  for (const char* form : kSynopsis) {
    std::fputs(first ? "usage: " : "       ", out);
    std::fprintf(out, form, self);
    std::fputc('\n', out);
    first = false;
  }
}

}  // namespace

void printUsage(FILE* out, const char* self) {
  printSynopsis(out, self);
  std::fprintf(out, "Try '%s --help' for more.\n", self);
}

void printHelp(FILE* out, const char* self) {
  printSynopsis(out, self);
  std::fputs(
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
               "  --check      reads zOLVARA.cfg, the keyword database, the display files and\n"
               "               the drop file if one is named, as a session would, and names\n"
               "               every mistake with its file and line; no chat is started\n"
               "  --try        the Co-SysOp without a caller: each line on standard input gets\n"
               "               the group and keyword that matched and the reply; the macros\n"
               "               come from the drop file if one is named, else from samples\n"
               "  --seed N     with --try: the same N gives the same replies\n"
               "  --console    the sysop's console of a running door: list the nodes (--list),\n"
               "               attach to node N, or wait for a page; Ctrl-] detaches\n"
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
               "  --check: 0 nothing found, 1 something found\n"
               "\n"
               "See zOLVARA(1) and zOLVARA.cfg(5).\n",
      out);
}

void printVersion(FILE* out) { std::fprintf(out, "zOLVARA %s\n", ZOLVARA_VERSION); }
