// What the page says on its WebSocket, one short text message each:
//   attach NAME      attach to the door whose socket in nodes/ is NAME
//   detach           leave the attached door, the chat as it is
//   keys K K ...     PC key words in decimal (character in the low byte, scan code high)
// Anything else, or a value out of range, is no command: the socket is closed.
#pragma once
#include <cstdint>
#include <string_view>

#include "console/nodedir.h"
#include "console/wire.h"

enum class CommandKind { invalid, attach, detach, keys };

struct Command {
  CommandKind kind;
  char name[kNodeNameSize];  // attach: a node socket's name
  int node;                  // attach: the node it carries
  uint16_t keys[kWireMaxKeys];
  int keyCount;
};

Command parseCommand(std::string_view text);
