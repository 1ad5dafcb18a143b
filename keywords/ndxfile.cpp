// Reading one response line from zOLVARA.NDX. The door opens the file once at start-up and
// keeps the descriptor: a database compiled while it runs is put in place under the same
// name, and the door goes on answering from the one it started with.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/gathered.h"
#include "keywords/keywords.h"
#include "platform/files.h"

namespace {

struct ResponseFile {
  bool opened;          // an open was tried for path; fd is its result
  int fd;
  char path[kResponsePathSize];
};
GATHERED ResponseFile responseFile;

}  // namespace

int readResponseLineAt(int fd, uint32_t offset, char* line) {
  line[0] = '\0';
  if (fd < 0) return 0;
  // One read of the longest line: the line is what comes before its first LF (included).
  char bytes[kResponseLineMax];
  size_t got = readFileAt(fd, bytes, sizeof bytes, offset);
  int length = 0;
  while (static_cast<size_t>(length) < got) {
    char c = bytes[length];
    // A NUL cannot be part of a stored response: a damaged file's text ends there.
    if (c == '\0') break;
    line[length++] = c;
    if (c == '\n') break;
  }
  line[length] = '\0';
  return length;
}

int readResponseLine(const char* ndxPath, uint32_t offset, char* line) {
  int fd = openCaselessFile(ndxPath);
  int length = readResponseLineAt(fd, offset, line);
  if (fd >= 0) close(fd);
  return length;
}

int openResponseFile(const char* ndxPath) {
  closeResponseFile();
  responseFile.opened = true;
  std::strncpy(responseFile.path, ndxPath, sizeof responseFile.path - 1);
  responseFile.path[sizeof responseFile.path - 1] = '\0';
  bool fits = std::strlen(ndxPath) < sizeof responseFile.path;
  responseFile.fd = fits ? openCaselessFile(ndxPath) : -1;
  if (responseFile.fd >= 0) return 0;
  return fits ? errno : ENAMETOOLONG;
}

void closeResponseFile() {
  if (responseFile.opened && responseFile.fd >= 0) close(responseFile.fd);
  responseFile.opened = false;
  responseFile.fd = -1;
}

int readResponse(const char* ndxPath, uint32_t offset, char* line) {
  if (!responseFile.opened || std::strcmp(responseFile.path, ndxPath) != 0) openResponseFile(ndxPath);
  return readResponseLineAt(responseFile.fd, offset, line);
}
