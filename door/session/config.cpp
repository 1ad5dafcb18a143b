// zOLVARA.cfg: the sysop's settings, the paths of the door's files and the keyword table.
// The file is read once at start-up into a fixed buffer, and every setting is looked up there,
// the first line that sets a key winning; every setting has a default, so a missing or broken
// file only means the defaults stay.
#include "door/session/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/session/records.h"
#include "door/session/session.h"
#include "door/session/settingsfile.h"
#include "door/session/settingsread.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr int kFileNameMax = 12;          // "dEDUZIVO.ANS", the longest name built on programDir

void buildPath(char* out, const char* name) {
  copyCut(out, kPathSize, settings.programDir);
  appendCut(out, kPathSize, name);
}

// programDir is the program's directory with its trailing '/', or empty for the current one.
// A directory too long for the path fields leaves every path empty: a cut path could
// name some other file, and an empty one is never opened (the keyword table then stops the
// door with its file error).
void buildPaths(const char* programPath) {
  char dir[1024], name[256], ext[256];
  splitPath(programPath ? programPath : "", dir, sizeof dir, name, sizeof name, ext, sizeof ext);
  char* paths[] = {settings.configPath, settings.kwdPath, settings.ndxPath, settings.logPath,
                   settings.chatScreenBase, settings.pageScreenBase};
  for (char* p : paths) p[0] = 0;
  if (std::strlen(dir) + kFileNameMax > static_cast<size_t>(kPathSize - 1)) {
    settings.programDir[0] = 0;
    return;
  }
  copyCut(settings.programDir, kPathSize, dir);
  buildPath(settings.kwdPath, "zOLVARA.KWD");
  buildPath(settings.chatScreenBase, "zOLVARA");
  buildPath(settings.pageScreenBase, "dEDUZIVO");
  buildPath(settings.logPath, "zOLVARA.LOG");
  buildPath(settings.ndxPath, "zOLVARA.NDX");
  buildPath(settings.configPath, "zOLVARA.cfg");
}

// The table's file under the name it has, in another letter case too; kwdPath then holds that
// name, for the look after the response file is open; opened gets the look at what was opened.
// -1 with errno when there is none.
int openKeywordFile(struct stat& opened) {
  int fd = openRegularFile(settings.kwdPath, O_RDONLY, 0, &opened);
  if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return fd;
  int error = errno;
  char found[kPathSize];
  if (!resolveCaseless(settings.kwdPath, found, sizeof found)) {
    errno = error;
    return -1;
  }
  copyCut(settings.kwdPath, kPathSize, found);
  return openRegularFile(settings.kwdPath, O_RDONLY, 0, &opened);
}

// The table's file from its opening until it is read: a chat reads it once the caller's first
// screen has gone.
struct OpenedTable {
  int fd;  // -1 when none is open
};
OpenedTable openedTable = {-1};

void closeOpenedTable() {
  if (openedTable.fd >= 0) close(openedTable.fd);
  openedTable.fd = -1;
}

// The table's file, opened to be read from one mapping; false, the sysop told why, when there
// is none: the door cannot chat without it. opened is the look at the file, for the look at
// its name afterwards.
bool openKeywords(struct stat& opened) {
  closeOpenedTable();
  if (!settings.kwdPath[0]) {
    tellSysop("the keyword table cannot be opened: the door's directory is too long a path");
    return false;
  }
  int fd = openKeywordFile(opened);
  if (fd < 0) {
    tellSysop("the keyword table %s cannot be opened: %s", settings.kwdPath, std::strerror(errno));
    return false;
  }
  openedTable = {fd};
  settings.groupsInUse = kMaxGroups;
  return true;
}

// The table, and the response file the door keeps open for the whole run: kwcomp puts a new
// database in place under the same names, and the door goes on answering from this one. Both
// must come from one compilation. kwcomp renames the response file into place first and the
// table last, and the table is opened before the response file is (what an open file holds
// never changes: kwcomp puts new files in place), so the one mix that can happen is an old
// table with a new response file; then the table's name leads to another file than the one
// opened, and both are taken again.
bool openDatabase() {
  for (int attempt = 0;; ++attempt) {
    struct stat opened {}, now {};
    if (!openKeywords(opened)) return false;
    int replies = openResponseFile(settings.ndxPath);
    bool same = stat(settings.kwdPath, &now) == 0 && now.st_dev == opened.st_dev &&
                now.st_ino == opened.st_ino;
    if (same || attempt == 2) {
      if (replies != 0)
        tellSysop("the replies %s cannot be opened: %s; the Co-SysOp has nothing to say",
                  settings.ndxPath, std::strerror(replies));
      return true;
    }
  }
}

}  // namespace

// Each file is looked up in another letter case only when it is missing as written, and once:
// the table when it is read, the response file when it is opened, the log at its first entry.
void buildSettingsPaths(const char* programPath) { buildPaths(programPath); }

bool openSettings(const char* programPath) {
  buildSettingsPaths(programPath);
  if (!openDatabase()) return false;
  readSettings(nullptr);
  return true;
}

void readOpenedKeywords() {
  if (openedTable.fd < 0) return;
  // The length the opener saw may be old by now: a file copied over in place is cut first,
  // and a mapping past its end would end the door (SIGBUS). The mapping takes it as it is.
  struct stat now;
  int64_t size = fstat(openedTable.fd, &now) == 0 ? static_cast<int64_t>(now.st_size) : -1;
  readCompactKeywordTable(openedTable.fd, size, keywordTable);
  closeOpenedTable();
}

bool loadSettings(const char* programPath) {
  if (!openSettings(programPath)) return false;
  readOpenedKeywords();
  return true;
}
