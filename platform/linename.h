// Whether a line's name (--line=LINE) has one of the forms the platform can open. Only the
// form is checked here: whether the descriptor, host, port or device is there is for opening.
#pragma once
#include <cstdint>

constexpr int kLineHostSize = 256;  // a HOST of a line's name, its NUL included

// "stdio", "fd:N" or "telnet:N" (N 0 to 65535), "fd" or "telnet" (the descriptor
// DOOR32.SYS's handle line gives), "tcp:HOST:PORT" or "listen:HOST:PORT" (PORT
// 1 to 65535, an IPv6 HOST in brackets), or an absolute device path such as "/dev/ttyS0".
bool lineNameValid(const char* line);

// HOST:PORT into its parts: the port (1 to 65535) after the last ':', the host before it. An
// IPv6 host stands in brackets, which are dropped: a host with a ':' outside them is refused.
bool splitHostPort(const char* target, char* host, int hostSize, uint16_t* port);
