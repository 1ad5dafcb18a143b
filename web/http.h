// The listening socket and everything behind it: HTTP(S) connections with Boost.Beast, the
// page sockets, and the bridge from each page socket to the door it attached.
#pragma once
#include <boost/asio/io_context.hpp>
#include <cstddef>

#include "web/app.h"

// A message from the page larger than this closes its socket.
constexpr size_t kFrameMax = 4096;

// Binds app.options.address and starts accepting. With a certificate, every connection is TLS.
// False with a sentence in error; url receives the address the sysop opens (without token).
bool serveWeb(boost::asio::io_context& io, App& app, char* url, size_t urlSize, char* error, size_t errorSize);
