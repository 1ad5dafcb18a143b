// The web console's run-wide state: its options, the login token and sessions, the node
// folder, the watched doors and the open page sockets, all driven by one io_context thread.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/client.h"
#include "web/auth.h"
#include "web/options.h"

class NodeWatch;

// An open page socket, told when the node list changed.
class PagePeer {
 public:
  virtual ~PagePeer() = default;
  virtual void nodesChanged() = 0;
};

struct App {
  WebOptions options;
  bool tls = false;
  Auth auth{};
  NodeDir dir{-1, ""};
  NodeWatch* nodes = nullptr;
  std::vector<PagePeer*> peers;

  void nodesChanged() {
    for (PagePeer* p : std::vector<PagePeer*>(peers)) p->nodesChanged();
  }
  void remove(PagePeer* p) { peers.erase(std::remove(peers.begin(), peers.end(), p), peers.end()); }
};

int64_t monotonicMs();
