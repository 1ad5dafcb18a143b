// The companion's command line, as `zOLVARA --web` hands it over: the door directory, the
// address to listen on (HOST as the door's --line takes it) and the TLS files.
#pragma once
#include <sys/socket.h>

#include <cstddef>

constexpr int kWebPathSize = 1024;
constexpr char kWebDefaultListen[] = "127.0.0.1:8023";

struct WebOptions {
  char doorDir[kWebPathSize];      // ends in '/', or empty for the current directory
  char listen[kWebPathSize];       // HOST:PORT as given
  char certificate[kWebPathSize];  // PEM chain; empty without TLS
  char key[kWebPathSize];          // PEM private key
  sockaddr_storage address;
  socklen_t addressLength;
  bool loopback;
};

// Parses the arguments after the program name. False with a sentence in error: an unknown
// option, an address that does not parse or is not found, a certificate without its key, or
// an address other than loopback without TLS.
bool parseWebOptions(int argc, char** argv, WebOptions* options, char* error, size_t errorSize);

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool isLoopback(const sockaddr_storage& address);
// The address as a URL's host and port: 127.0.0.1:8023, [::1]:8023.
void formatHostPort(const sockaddr_storage& address, char* out, size_t size);
