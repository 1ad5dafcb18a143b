// zOLVARA-web: the sysop's console in a browser, started by `zOLVARA --web` from beside the
// door, so that the door itself links no web library. It prints the address with a fresh
// login token, serves until Ctrl-C or SIGTERM, and removes the token file at the end.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/client.h"
#include "web/app.h"
#include "web/http.h"
#include "web/nodewatch.h"
#include "web/options.h"
#include "web/tokenfile.h"

namespace {

constexpr int kUsage = 64;

// The folder every door of this directory serves its console in; made here (private to the
// sysop, as the first door makes it) when no door has run yet.
bool openFolder(const char* doorDir, NodeDir* dir) {
  char why[1400];
  FolderResult r = consoleFolderOpen(doorDir, dir, why, sizeof why);
  if (r == FolderResult::missing) {
    PeerPolicy alone;
    NodeDir made{-1, ""};
    if (peerPolicyFor(geteuid(), "", &alone) && nodeDirOpen(doorDir, true, &alone, &made)) nodeDirClose(&made);
    r = consoleFolderOpen(doorDir, dir, why, sizeof why);
  }
  if (r == FolderResult::ok) return true;
  if (r == FolderResult::missing) std::snprintf(why, sizeof why, "%snodes cannot be made: %s", doorDir, std::strerror(errno));
  std::fprintf(stderr, "zOLVARA: --web: %s\n", why);
  return false;
}

}  // namespace

int64_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  App app;
  char error[1400];
  if (!parseWebOptions(argc - 1, argv + 1, &app.options, error, sizeof error)) {
    std::fprintf(stderr, "zOLVARA: --web: %s\n", error);
    return kUsage;
  }
  app.tls = app.options.certificate[0] != 0;
  if (!openFolder(app.options.doorDir, &app.dir)) return 1;
  if (!authStart(&app.auth)) {
    std::fprintf(stderr, "zOLVARA: --web: no random bytes for a token: %s\n", std::strerror(errno));
    return 1;
  }
  boost::asio::io_context io(1);
  NodeWatch nodes(io, app.dir, [&app] { app.nodesChanged(); });
  app.nodes = &nodes;
  if (!nodes.start()) {
    std::fprintf(stderr, "zOLVARA: --web: cannot watch %s: %s\n", app.dir.path, std::strerror(errno));
    return 1;
  }
  char url[256];
  if (!serveWeb(io, app, url, sizeof url, error, sizeof error)) {
    std::fprintf(stderr, "zOLVARA: --web: %s\n", error);
    return 1;
  }
  if (!writeTokenFile(app.dir.fd, app.auth.token))
    std::fprintf(stderr, "zOLVARA: --web: cannot write %s/%s: %s\n", app.dir.path, kTokenFileName,
                 std::strerror(errno));
  boost::asio::signal_set stop(io, SIGINT, SIGTERM);
  stop.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  std::printf("%s?token=%s\n", url, app.auth.token);
  std::fflush(stdout);
  io.run();
  removeTokenFile(app.dir.fd);
  nodes.stop();
  app.nodes = nullptr;
  return 0;
}
