// The sysop's side of the console socket, for every client (the terminal console, the web
// bridge): the nodes of a door directory, a link to one node, the door's messages decoded into
// a view, and keys encoded for the door. No terminal and no drawing here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "console/nodedir.h"
#include "console/wire.h"
#include "platform/screen.h"

// Why the nodes of a door directory cannot be reached.
enum class FolderResult {
  ok,
  missing,   // no door has made nodes/ yet
  unsafe,    // nodes/ belongs to another user, or others may write it: not trusted
  failed,    // it cannot be opened (errno set)
};

// Opens doorDir's nodes/ folder for a console: only a folder nobody but its owner may write,
// whose owner is the console's own user or root, or any user when the door directory itself
// is the console user's or root's and nobody else may write it (the door's user's folder in a
// door directory set up as the guides say). why (may be null) gets a sentence for the sysop.
FolderResult consoleFolderOpen(const char* doorDir, NodeDir* dir, char* why, size_t whySize);

// One running door as a listing shows it.
struct ConsoleNode {
  char name[kNodeNameSize];  // its socket's name in nodes/
  int node;
  NodeStatus status;
};

// What a listing found beyond the nodes themselves.
struct ListReport {
  int found;    // node sockets in the folder
  int denied;   // doors that refused this user (ConsoleGroup)
  int untrusted;  // sockets another user's process listens on: left alone
  int silent;   // doors that did not answer in time
  int listed;   // entries filled (found minus the unreachable, at most max)
  bool cut;     // more doors answered than max holds
};

// Asks every door in the folder for its status, each within its time limit; fills at most max
// entries, sorted by node (the first door of a node first).
ListReport consoleListNodes(const NodeDir& dir, ConsoleNode* out, int max);

// The door's screen and state as the console knows them.
struct ConsoleView {
  bool haveScreen;   // a whole screen has arrived
  bool haveStatus;
  LocalScreen screen;  // cells, cursor (1-based) and bell count; rowDirty marks changed rows
  NodeStatus status;   // state, caller, minutes left
  uint8_t refused;     // kRefusedPermission or kRefusedBusy once refused, else 0
};

// What reading from a link brought.
enum : int {
  kViewScreen = 1,   // the screen changed
  kViewStatus = 2,   // the status changed
  kViewGone = 4,     // the door closed the link, or said something no door says
  kViewRefused = 8,  // the door refused this console (view.refused says why); it closes next
};

// An open link to one door.
struct ConsoleLink {
  int fd;  // -1 when closed; poll it for reading
  int node;
  WireReader reader;
  ConsoleView view;
};

// The result of a connection attempt.
enum class LinkResult {
  ok,
  notRunning,  // no socket, or nobody listens on it
  denied,      // the door refused this user: not its user, root, or in its ConsoleGroup
  busy,        // every console slot of the door is taken
  untrusted,   // the process behind the socket is not the folder's owner or root
  timedOut,    // the door did not take the connection in time
  failed,      // errno set
};

// Connects to the named socket in mode kModeList, kModeWatch or kModeAttach, checks the
// server's credentials and waits for the door's first word (its status, or a refusal), each
// step within timeoutMs. On ok the view holds the status.
LinkResult consoleLinkOpen(const NodeDir& dir, const char* name, int node, uint8_t mode, int timeoutMs,
                           ConsoleLink* link);
// The first door of node N (N as the listing shows it).
LinkResult consoleLinkNode(const NodeDir& dir, int node, uint8_t mode, int timeoutMs, ConsoleLink* link);
// Reads what is there (the descriptor polled readable) and decodes it into the view; returns the
// kView bits. Never blocks for long: call it when poll says the descriptor is readable.
int consoleLinkRead(ConsoleLink* link);
// Sends keys (PC key words); false when the door is gone.
bool consoleLinkSendKeys(ConsoleLink* link, const uint16_t* keys, int count);
void consoleLinkClose(ConsoleLink* link);

// Why a link failed, as a sentence ("permission denied: not in ConsoleGroup" and such).
const char* linkResultText(LinkResult result);
