// The addresses of a host named on the command line (tcp:HOST:PORT, listen:HOST:PORT), found
// without the name service: the door is linked statically, and the C library's resolver would
// then need the shared modules of the very version it was built with at run time.
#pragma once
#include <sys/socket.h>

#include <cstdint>

constexpr int kHostAddressesMax = 8;

struct HostAddresses {
  int count;
  sockaddr_storage address[kHostAddressesMax];
  socklen_t length[kHostAddressesMax];
};

// host is a numeric IPv4 or IPv6 address, or a name from the hosts file (hostsPath, normally
// /etc/hosts; "localhost" is the loopback addresses also without one). The port goes into
// every address. False when nothing was found.
bool findHostAddresses(const char* host, uint16_t port, HostAddresses* out,
                       const char* hostsPath = "/etc/hosts");
