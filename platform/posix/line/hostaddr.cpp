// Host addresses from numeric text or the hosts file. BBS hosts hand a door a port on their
// own machine, so the loopback names and the sysop's own entries are what is needed.
#include "platform/posix/line/hostaddr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace {

// The part of the hosts file that is read; a larger file's rest is not looked at.
constexpr size_t kHostsFileMax = 65536;
char hostsText[kHostsFileMax + 1];

bool add(HostAddresses* out, const char* numeric, uint16_t port) {
  if (out->count >= kHostAddressesMax) return false;
  sockaddr_storage& slot = out->address[out->count];
  std::memset(&slot, 0, sizeof slot);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&slot);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&slot);
  if (inet_pton(AF_INET, numeric, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out->length[out->count++] = sizeof *v4;
    return true;
  }
  if (inet_pton(AF_INET6, numeric, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out->length[out->count++] = sizeof *v6;
    return true;
  }
  return false;
}

bool sameName(const char* a, size_t length, const char* name) {
  if (std::strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char x = a[i], y = name[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Every line "ADDRESS NAME [ALIAS...]" that names host adds its address, in file order.
void searchHostsFile(const char* path, const char* host, uint16_t port, HostAddresses* out) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  size_t have = 0;
  ssize_t n;
  while (have < kHostsFileMax && (n = read(fd, hostsText + have, kHostsFileMax - have)) > 0)
    have += static_cast<size_t>(n);
  close(fd);
  hostsText[have] = 0;
  for (char* line = hostsText; line < hostsText + have;) {
    char* end = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(hostsText + have - line)));
    if (!end) end = hostsText + have;
    char* hash = static_cast<char*>(std::memchr(line, '#', static_cast<size_t>(end - line)));
    char* stop = hash ? hash : end;
    char* p = line;
    while (p < stop && isBlank(*p)) ++p;
    char* address = p;
    while (p < stop && !isBlank(*p)) ++p;
    size_t addressLength = static_cast<size_t>(p - address);
    bool named = false;
    while (p < stop && !named) {
      while (p < stop && isBlank(*p)) ++p;
      char* name = p;
      while (p < stop && !isBlank(*p)) ++p;
      named = p > name && sameName(name, static_cast<size_t>(p - name), host);
    }
    if (named && addressLength > 0 && addressLength < INET6_ADDRSTRLEN) {
      char numeric[INET6_ADDRSTRLEN];
      std::memcpy(numeric, address, addressLength);
      numeric[addressLength] = 0;
      add(out, numeric, port);
    }
    line = end + 1;
  }
}

}  // namespace

bool findHostAddresses(const char* host, uint16_t port, HostAddresses* out, const char* hostsPath) {
  out->count = 0;
  if (!host || !*host) return false;
  if (add(out, host, port)) return true;
  searchHostsFile(hostsPath, host, port, out);
  if (out->count == 0 && sameName(host, std::strlen(host), "localhost")) {
    add(out, "127.0.0.1", port);
    add(out, "::1", port);
  }
  return out->count > 0;
}
