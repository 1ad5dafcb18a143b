// The door's command line, read into one record before anything else runs.
#pragma once
#include <cstdio>

#include "door/session/terminaltype.h"

enum class DoorCommand {
  kChat,        // the chat session (the BBS's command line)
  kHelp,        // --help
  kVersion,     // --version
  kWeb,         // --web[=HOST:PORT]: the web console, handed over to zOLVARA-web
  kCheck,       // --check: the settings, the database and a drop file read and judged
  kTry,         // --try: the bot answers lines from standard input
  kUsageError,  // the command line cannot be read; error says why
};

constexpr int kUsageStatus = 64;  // apart from the fatal codes 1 to 6
constexpr int kOptionErrorSize = 200;

struct DoorOptions {
  DoorCommand command;
  const char* self;      // the program as it was started, for messages
  const char* line;      // --line=LINE; nullptr when none was given
  bool termGiven;        // --term=TYPE
  TerminalType termType;
  int node;              // --node=N; 0 when none was given
  const char* dropPath;  // the first argument after the options; DORINFO1.DEF without one
  const char* web;       // --web=HOST:PORT; nullptr for the default address
  bool dropGiven;        // the command line named the drop file
  bool seedGiven;        // --seed N (with --try)
  unsigned seed;
  char error[kOptionErrorSize];
};

// Options stand before the drop file. For a chat anything after the drop file is ignored, as
// BBSes have always been able to add to the command line; --check and --try take one at most.
void parseDoorOptions(int argc, char** argv, DoorOptions& options);

// The synopsis and a pointer to --help, for a usage error (standard error).
void printUsage(FILE* out, const char* self);
// The usage, the options, the files and the exit statuses (standard output).
void printHelp(FILE* out, const char* self);
void printVersion(FILE* out);
