// Whether a line's name (--line=LINE) has one of the forms the platform can open. Only the
// form is checked here: whether the descriptor, host, port or device is there is for opening.
#pragma once

// "stdio", "fd:N" or "telnet:N" (N 0 to 65535), "fd" or "telnet" (the descriptor
// DOOR32.SYS's handle line gives), "tcp:HOST:PORT" or "listen:HOST:PORT" (PORT
// 1 to 65535, an IPv6 HOST in brackets), or an absolute device path such as "/dev/ttyS0".
bool lineNameValid(const char* line);
