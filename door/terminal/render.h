// The caller's terminal, drawn on the local screen: small ANSI and AVATAR interpreters.
#pragma once
#include <cstdint>

// Their state is the line record's (line.terminal, records.h).
void renderAnsiLocal(uint8_t byte);
void renderAvatarLocal(uint8_t byte);
