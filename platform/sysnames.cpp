#include "platform/sysnames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPathMax = 1024;

int fileFailure(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EACCES;
  return access(path, X_OK) == 0 ? 0 : errno;
}

}  // namespace

int commandFailure(const char* command) {
  while (*command == ' ' || *command == '\t') ++command;
  char word[kPathMax];
  size_t length = std::strcspn(command, " \t");
  if (length == 0 || length >= sizeof word) return ENOENT;
  std::memcpy(word, command, length);
  word[length] = 0;
  if (std::strchr(word, '/')) return fileFailure(word);
  // As the shell looks a name up: each directory of PATH in turn, its default without one.
  const char* path = std::getenv("PATH");
  if (!path) path = "/usr/local/bin:/usr/bin:/bin";
  int failure = ENOENT;
  while (*path) {
    size_t dirLength = std::strcspn(path, ":");
    char candidate[kPathMax];
    if (std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(dirLength), dirLength ? path : ".",
                      word) < static_cast<int>(sizeof candidate)) {
      int f = fileFailure(candidate);
      if (f == 0) return 0;
      if (f != ENOENT && f != ENOTDIR) failure = f;
    }
    path += dirLength;
    if (*path == ':') ++path;
  }
  return failure;
}

bool groupNamed(const char* name, const char* groupFile) {
  if (!name || !*name) return false;
  FILE* f = std::fopen(groupFile, "r");
  if (!f) return false;
  char line[4096];
  size_t length = std::strlen(name);
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f))
    found = std::strncmp(line, name, length) == 0 && line[length] == ':';
  std::fclose(f);
  return found;
}
