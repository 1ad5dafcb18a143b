// The settings are read here, by the door's own reader, so that WebCertificate and WebKey
// mean in zOLVARA.cfg what every other setting means there; the companion parses nothing of
// the sysop's but its own command line.
#include "door/startup/web.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "door/session/config.h"
#include "platform/files.h"
#include "platform/process.h"

namespace {

constexpr int kDirSize = 1024;
// Room for the longest option name, the directory and a setting's value, so nothing is cut.
constexpr int kArgSize = kDirSize + 16 + kValueSize;
constexpr char kCompanion[] = "zOLVARA-web";

// A setting naming a file: relative names are taken in the door's directory.
void fileSetting(const char* config, const char* key, const char* doorDir, const char* option, char* out) {
  char value[kValueSize];
  out[0] = 0;
  if (lookupSetting(config, key, value) != 0 || !value[0]) return;
  std::snprintf(out, kArgSize, "%s%s%s", option, value[0] == '/' ? "" : doorDir, value);
}

}  // namespace

int webCommand(const char* self, const char* listen) {
  char doorDir[kDirSize];
  programPath(self, doorDir, sizeof doorDir);
  char* slash = std::strrchr(doorDir, '/');
  if (slash) slash[1] = 0;
  else doorDir[0] = 0;

  char config[kArgSize], found[kArgSize];
  std::snprintf(config, sizeof config, "%szOLVARA.cfg", doorDir);
  if (resolveCaseless(config, found, sizeof found)) std::snprintf(config, sizeof config, "%s", found);
  static char dirArg[kArgSize], listenArg[kArgSize], certificate[kArgSize], key[kArgSize], program[kArgSize];
  std::snprintf(dirArg, sizeof dirArg, "--door-dir=%s", doorDir);
  std::snprintf(listenArg, sizeof listenArg, "--listen=%s", listen ? listen : "127.0.0.1:8023");
  fileSetting(config, "WebCertificate", doorDir, "--certificate=", certificate);
  fileSetting(config, "WebKey", doorDir, "--key=", key);
  std::snprintf(program, sizeof program, "%s%s", doorDir, kCompanion);

  char* argv[6];
  int n = 0;
  argv[n++] = program;
  argv[n++] = dirArg;
  argv[n++] = listenArg;
  if (certificate[0]) argv[n++] = certificate;
  if (key[0]) argv[n++] = key;
  argv[n] = nullptr;
  replaceProcess(program, argv);
  std::fprintf(stderr, "%s: --web needs %s beside the door: %s: %s\n", self, kCompanion, program,
               std::strerror(errno));
  return 1;
}
