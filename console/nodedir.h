// The nodes/ folder in the door's directory: one console socket per running door, so that one
// sysop finds every node. Socket paths longer than a socket address holds are reached through
// the folder's descriptor.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>

#include "console/peercred.h"

constexpr int kNodeDirPathSize = 1100;
constexpr int kNodeNameSize = 32;
// Sockets per node number: a second door started with the same node gets the next one.
constexpr int kNodeSlots = 9;

struct NodeDir {
  int fd;  // the folder, -1 when not open
  char path[kNodeDirPathSize];
};

// Opens doorDir + "nodes" ("" is the current directory). For a door (serve true) the folder
// is created when missing and must belong to the door's user; it is made private to that user
// or, with the policy's group, readable by the group too.
bool nodeDirOpen(const char* doorDir, bool serve, const PeerPolicy* policy, NodeDir* dir);
void nodeDirClose(NodeDir* dir);

// The address of a socket file in the folder, through /proc/self/fd when the path is too long.
bool nodeAddress(const NodeDir& dir, const char* name, sockaddr_un* address, socklen_t* length);

// Binds, listens and publishes the node's socket under its name (node1.sock, or node1-2.sock
// when a live door already has node 1). A socket left behind by a killed door is replaced.
// Returns the listening descriptor (non-blocking) and the name, or -1.
int nodeListen(NodeDir* dir, int node, const PeerPolicy& policy, char* name);
// A connected, blocking socket to the named node socket, or -1 (errno set; EAGAIN when the
// door's backlog is full: connect() never waits).
int nodeConnect(const NodeDir& dir, const char* name);
// True for the names nodeListen gives, with the node number they carry.
bool nodeSocketName(const char* name, int* node);
