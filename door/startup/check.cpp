// zOLVARA --check [DROPFILE]: the settings, the keyword database, the display files and the
// drop file read by the readers a session uses, without a line, a screen or a chat. Every
// finding is printed as FILE:LINE: TEXT (FILE: TEXT for the file as a whole).
#include "door/startup/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "door/session/config.h"
#include "door/session/findings.h"
#include "door/session/records.h"
#include "door/session/settingsread.h"
#include "door/startup/checkdb.h"
#include "door/startup/dropfile.h"
#include "door/startup/shown.h"
#include "door/terminal/line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sysnames.h"

namespace {

Findings findings;

// A value written outside quotes reads in upper case, which a path or a group name seldom is:
// the finding says so when the value has capitals and no small letter.
const char* upperCaseHint(const char* value) {
  bool capital = false;
  for (const char* p = value; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') return "";
    if (*p >= 'A' && *p <= 'Z') capital = true;
  }
  return capital ? " (outside quotes a value reads in upper case: write it in quotes)" : "";
}

// The settings that name something of the system's: a command and a group.
void checkSystemNames() {
  const char* cfg = settings.configPath;
  if (settings.pageAlert[0]) {
    int failure = commandFailure(settings.pageAlert);
    if (failure)
      addFinding(&findings, cfg, settingLine(SettingKey::kPageAlert),
                 "PageAlert: '%s' cannot be started: %s%s", settings.pageAlert,
                 failure == ENOENT ? "no such program (a path, or a name in PATH)" : std::strerror(failure),
                 upperCaseHint(settings.pageAlert));
  }
  for (SettingKey key : {SettingKey::kWebCertificate, SettingKey::kWebKey}) {
    char value[kValueSize];
    if (lookupSetting(cfg, settingName(key), value) != 0 || !value[0]) continue;
    char file[kPathSize + kValueSize];
    std::snprintf(file, sizeof file, "%s%s", value[0] == '/' ? "" : settings.programDir, value);
    int fd = openRegularFile(file, O_RDONLY);
    if (fd >= 0) close(fd);
    else
      addFinding(&findings, cfg, settingLine(key), "%s: '%s' cannot be read: %s", settingName(key), file,
                 std::strerror(errno));
  }
  if (settings.consoleGroup[0] && !groupNamed(settings.consoleGroup))
    addFinding(&findings, cfg, settingLine(SettingKey::kConsoleGroup),
               "ConsoleGroup: no group '%s' in /etc/group%s: only the door's user and root may attach",
               settings.consoleGroup, upperCaseHint(settings.consoleGroup));
}

const char* const kExtensions[] = {".ASC", ".ANS", ".AVT"};
const char* const kTypeNames[] = {"ASCII", "ANSI", "AVATAR"};

bool displayFileThere(const char* base, int type) {
  char path[kPathSize + 8], found[kPathSize + 8];
  std::snprintf(path, sizeof path, "%s%s", base, kExtensions[type]);
  return resolveCaseless(path, found, sizeof found);
}

// The display file a terminal is shown, as an index of kExtensions; -1 for none.
int displayTypeOf(TerminalType type) {
  if (!isKnownTerminal(type)) return -1;
  return type == TerminalType::kAvatarAnsiCursor ? 2 : static_cast<int>(type);
}

// A screen the sysop drew for some terminal types and not for others: those callers get the
// built-in one. callerType: the display type of the drop file's caller, -1 without one.
void checkDisplayFiles(int callerType) {
  const char* bases[] = {settings.pageScreenBase, settings.chatScreenBase};
  const char* screens[] = {"page screen", "chat screen"};
  for (int b = 0; b < 2; ++b) {
    bool there[3];
    int count = 0;
    for (int t = 0; t < 3; ++t) count += there[t] = displayFileThere(bases[b], t);
    if (count == 0) continue;  // the built-in screen for everyone, as the door ships
    for (int t = 0; t < 3; ++t) {
      if (there[t]) continue;
      char missing[kPathSize + 8];
      std::snprintf(missing, sizeof missing, "%s%s", bases[b], kExtensions[t]);
      addFinding(&findings, "", 0, "%s: not there: %s callers get the built-in %s%s", missing, kTypeNames[t],
                 screens[b], t == callerType ? " (the drop file's caller is one)" : "");
    }
  }
}

// What the session of this drop file would run into at once; the display type of its caller.
int checkDropFile(const DoorOptions& options) {
  if (options.line) line.name = options.line;
  if (readDropFields(options.dropPath, options.line != nullptr, &findings) != 0) return -1;
  if (options.node > 0) session.node = options.node;
  TerminalType type = options.termGiven                ? options.termType
                      : settings.terminalTypeGiven ? settings.terminalType
                                                   : session.termMode;
  if (!isKnownTerminal(type))
    addFinding(&findings, options.dropPath, 10,
               "graphics mode %d is no terminal type (0 ASCII, 1 ANSI, 2 AVATAR): no display file is shown",
               static_cast<int>(type));
  if (session.timeLeft <= 0)
    addFinding(&findings, options.dropPath, session.dropFileKind == kDoor32 ? 9 : 12,
               "%d minutes left: the chat ends at once with \"Your time is over\" (status 5)",
               session.timeLeft);
  return displayTypeOf(type);
}

void printFindings() {
  for (int i = 0; i < findings.count; ++i) {
    const Finding& f = findings.items[i];
    char text[kFindingTextSize + kPathSize + 32];
    if (!f.file[0]) std::snprintf(text, sizeof text, "%s\n", f.text);
    else if (f.line > 0) std::snprintf(text, sizeof text, "%s:%d: %s\n", f.file, f.line, f.text);
    else std::snprintf(text, sizeof text, "%s: %s\n", f.file, f.text);
    printShown(stdout, text);
  }
  if (findings.leftOut) std::printf("and %d findings more\n", findings.leftOut);
}

}  // namespace

int checkCommand(const DoorOptions& options) {
  clearFindings(findings);
  char ownPath[1024];
  programPath(options.self, ownPath, sizeof ownPath);
  buildSettingsPaths(ownPath);
  readSettings(&findings);
  checkSystemNames();
  checkDatabase(findings);
  checkDisplayFiles(options.dropGiven ? checkDropFile(options) : -1);
  printFindings();
  int total = findings.count + findings.leftOut;
  if (total == 0) {
    std::printf("nothing found: %s, %s, %s and the display files%s%s read as a session reads them\n",
                settings.configPath, settings.kwdPath, settings.ndxPath, options.dropGiven ? " and " : "",
                options.dropGiven ? options.dropPath : "");
    return 0;
  }
  std::printf("%d finding%s\n", total, total == 1 ? "" : "s");
  return 1;
}
