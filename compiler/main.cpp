// kwcomp: compiles zOLVARA.TXT in the current directory into zOLVARA.KWD and zOLVARA.NDX.
#include <cstdio>
#include <cstring>

#include "compiler/compile.h"
#include "compiler/warnings.h"
#include "platform/files.h"

#ifndef ZOLVARA_VERSION
#define ZOLVARA_VERSION "unknown"
#endif

namespace {

constexpr int kUsageError = 64;
constexpr int kWarnedUnderStrict = 1;  // as a script not found: not what was asked for

constexpr const char kHelp[] =
    "Usage: kwcomp [--strict]\n"
    "Compiles the keyword script zOLVARA.TXT in the current directory into the keyword\n"
    "database zOLVARA.KWD and zOLVARA.NDX that the zOLVARA door reads.\n"
    "\n"
    "Options:\n"
    "  --strict    exit with status 1 when the script drew any warning\n"
    "  -h, --help  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Files, in the current directory:\n"
    "  zOLVARA.TXT  the keyword script, read (also as ZOLVARA.TXT)\n"
    "  zOLVARA.KWD  the keyword table, replaced whole\n"
    "  zOLVARA.NDX  the responses, replaced whole\n"
    "\n"
    "Warnings about the script go to standard error, each with its line number, and then a\n"
    "line that counts the groups, keywords and replies.\n"
    "\n"
    "Exit status:\n"
    "  0   compiled\n"
    "  1   zOLVARA.TXT not found or unreadable; with --strict also: compiled with warnings\n"
    "  2   the database could not be written: the old one is as it was\n"
    "  64  usage error\n"
    "\n"
    "See kwcomp(1) and zOLVARA.TXT(5).\n";

struct Options {
  bool strict;
  bool help;
  bool version;
};

// False, with the reason on stderr, on an argument kwcomp does not take.
bool readOptions(int argc, char** argv, Options& options) {
  options = {};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--strict") == 0) {
      options.strict = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      options.help = true;
    } else if (std::strcmp(a, "--version") == 0) {
      options.version = true;
    } else {
      std::fprintf(stderr,
                   "kwcomp: %s '%s': kwcomp compiles zOLVARA.TXT of the current directory\n"
                   "Usage: kwcomp [--strict]; kwcomp --help tells more\n",
                   a[0] == '-' ? "unknown option" : "no file names are taken, not", a);
      return false;
    }
  }
  return true;
}

const char* plural(int n, const char* one, const char* more) { return n == 1 ? one : more; }

// The counts of what was compiled, on standard error.
void printSummary() {
  int groups = compiler.currentGroup + 1;
  int keywords = 0;
  int replies = 0;
  for (int g = 0; g < groups; ++g) {
    keywords += compiler.table.groups[g].keywordCount;
    replies += compiler.table.groups[g].responseCount;
  }
  int warnings = warningCount();
  std::fprintf(stderr, "%s: %d %s, %d %s, %d %s; %d %s\n", kScriptName, groups,
               plural(groups, "group", "groups"), keywords, plural(keywords, "keyword", "keywords"),
               replies, plural(replies, "reply", "replies"), warnings,
               plural(warnings, "warning", "warnings"));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!readOptions(argc, argv, options)) return kUsageError;
  if (options.help) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (options.version) {
    std::printf("kwcomp (zOLVARA) %s\n", ZOLVARA_VERSION);
    return 0;
  }
  // A database past the file size limit is reported as not written, not a kill.
  ignoreFileSizeSignal();
  std::fputs("zOLVARA Keywords Compiler v1.00\n", stdout);
  for (int i = 0; i < 55; ++i) std::fputc('-', stdout);
  std::fputc('\n', stdout);
  std::fputs("Compiling file [zOLVARA.TXT]...\n", stdout);
  // Warnings go to standard error during the pass; keep them after the heading.
  std::fflush(stdout);
  int result = compileKeywords();
  if (result == kCompileDone) {
    std::fputs("Compilation completed!\n", stdout);
    std::fflush(stdout);
    printSummary();
    if (options.strict && warningCount() > 0) return kWarnedUnderStrict;
  } else if (result == kScriptNotFound) {
    std::fputs("File [zOLVARA.TXT] not found!\n", stdout);
  }
  return result;
}
