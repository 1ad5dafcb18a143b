#include "web/command.h"

#include <cstring>

namespace {

bool startsWith(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.substr(0, word.size()) == word;
}

bool parseKeys(std::string_view rest, Command* c) {
  c->keyCount = 0;
  while (!rest.empty()) {
    if (rest.front() != ' ') return false;
    rest.remove_prefix(1);
    uint32_t value = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
      value = value * 10 + static_cast<uint32_t>(rest[digits] - '0');
      if (value > 0xFFFF) return false;
      ++digits;
    }
    if (digits == 0 || value == 0 || c->keyCount == kWireMaxKeys) return false;
    c->keys[c->keyCount++] = static_cast<uint16_t>(value);
    rest.remove_prefix(digits);
  }
  return c->keyCount > 0;
}

}  // namespace

Command parseCommand(std::string_view text) {
  Command c{};
  c.kind = CommandKind::invalid;
  if (text == "detach") {
    c.kind = CommandKind::detach;
  } else if (startsWith(text, "attach ")) {
    std::string_view name = text.substr(7);
    int node = 0;
    if (name.empty() || name.size() >= kNodeNameSize) return c;
    std::memcpy(c.name, name.data(), name.size());
    c.name[name.size()] = 0;
    if (std::strlen(c.name) != name.size() || !nodeSocketName(c.name, &node)) return c;
    c.node = node;
    c.kind = CommandKind::attach;
  } else if (startsWith(text, "keys")) {
    if (parseKeys(text.substr(4), &c)) c.kind = CommandKind::keys;
  }
  return c;
}
