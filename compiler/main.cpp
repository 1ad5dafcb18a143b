// kwcomp: compiles zOLVARA.TXT in the current directory into zOLVARA.KWD and zOLVARA.NDX.
#include <cstdio>

#include "compiler/compile.h"
#include "platform/files.h"

int main() {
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
  } else if (result == kScriptNotFound) {
    std::fputs("File [zOLVARA.TXT] not found!\n", stdout);
  }
  return result;
}
