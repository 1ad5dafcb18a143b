// The listening address is found the way the door's own line finds a host (numeric, or a name
// from /etc/hosts), so that `--web=HOST:PORT` reads as `--line=listen:HOST:PORT` does.
#include "web/options.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/line/hostaddr.h"

namespace {

// True only when arg begins with prefix; the rest, which may be empty, goes to out, cut to 1023
// characters.
bool copyValue(const char* arg, const char* prefix, char* out) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(arg, prefix, n) != 0) return false;
  std::snprintf(out, kWebPathSize, "%s", arg + n);
  return true;
}

// HOST:PORT, HOST in brackets for IPv6. False when it does not split or the port is bad.
bool splitHostPort(const char* spec, char* host, size_t hostSize, uint16_t* port) {
  const char* colon = nullptr;
  if (spec[0] == '[') {
    const char* close = std::strchr(spec, ']');
    if (!close || close[1] != ':') return false;
    // [::1]:8023 has its closing bracket at index 4, so n is 3 and host becomes ::1.
    size_t n = static_cast<size_t>(close - spec - 1);
    if (n == 0 || n >= hostSize) return false;
    std::memcpy(host, spec + 1, n);
    host[n] = 0;
    colon = close + 1;
  } else {
    colon = std::strrchr(spec, ':');
    if (!colon) return false;
    size_t n = static_cast<size_t>(colon - spec);
    // The last colon splits, and another colon left of it is refused: ::1:8023 without brackets
    // would be ambiguous.
    if (n == 0 || n >= hostSize || std::memchr(spec, ':', n)) return false;
    std::memcpy(host, spec, n);
    host[n] = 0;
  }
  const char* digits = colon + 1;
  // Five digits at most keep value under 100000, so it cannot overflow before the range test;
  // 70000 gets that far and is refused there. Port 0 passes.
  if (!*digits || std::strlen(digits) > 5) return false;
  long value = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && v6.sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

void formatHostPort(const sockaddr_storage& address, char* out, size_t size) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    // The brackets keep the address's own colons apart from the port, the same form splitHostPort
    // reads.
    std::snprintf(out, size, "[%s]:%u", text, ntohs(v6.sin6_port));
  } else {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    std::snprintf(out, size, "%s:%u", text, ntohs(v4.sin_port));
  }
}

bool parseWebOptions(int argc, char** argv, WebOptions* o, char* error, size_t errorSize) {
  *o = WebOptions{};
  std::snprintf(o->listen, sizeof o->listen, "%s", kWebDefaultListen);
  for (int i = 0; i < argc; ++i) {
    const char* a = argv[i];
    // The chain stops at the first prefix that fits, and a repeated option overwrites the earlier
    // value.
    if (!copyValue(a, "--door-dir=", o->doorDir) && !copyValue(a, "--listen=", o->listen) &&
        !copyValue(a, "--certificate=", o->certificate) && !copyValue(a, "--key=", o->key)) {
      std::snprintf(error, errorSize, "unknown option '%s'", a);
      return false;
    }
  }
  char host[256];
  uint16_t port = 0;
  if (!splitHostPort(o->listen, host, sizeof host, &port)) {
    std::snprintf(error, errorSize, "'%s' is no HOST:PORT", o->listen);
    return false;
  }
  HostAddresses found{};
  if (!findHostAddresses(host, port, &found) || found.count == 0) {
    std::snprintf(error, errorSize, "host '%s' not found (a numeric address or a name from /etc/hosts)", host);
    return false;
  }
  // Only the first address found is used, and it alone decides loopback below.
  o->address = found.address[0];
  o->addressLength = found.length[0];
  o->loopback = isLoopback(o->address);
  // Either file alone counts as a wish for TLS, so a half-set pair is refused even on loopback
  // instead of falling back to plain HTTP.
  bool tls = o->certificate[0] || o->key[0];
  if (tls && !(o->certificate[0] && o->key[0])) {
    std::snprintf(error, errorSize, "TLS needs both WebCertificate and WebKey");
    return false;
  }
  if (!o->loopback && !tls) {
    std::snprintf(error, errorSize,
                  "%s is not a loopback address: set WebCertificate and WebKey in zOLVARA.cfg "
                  "for TLS, or serve 127.0.0.1 behind a reverse proxy",
                  host);
    return false;
  }
  return true;
}
