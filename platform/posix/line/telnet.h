// The telnet protocol on a caller's line, as a pure filter: bytes from the network in, the
// caller's own bytes and our answers to negotiations out. No descriptors, no clock, fixed
// state, so that it can be driven byte by byte in tests and by a fuzzer.
#pragma once
#include <cstdint>

namespace telnet {
constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kDont = 0xFE;
constexpr uint8_t kDo = 0xFD;
constexpr uint8_t kWont = 0xFC;
constexpr uint8_t kWill = 0xFB;
constexpr uint8_t kSb = 0xFA;
constexpr uint8_t kAyt = 0xF6;
constexpr uint8_t kSe = 0xF0;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSga = 3;
}  // namespace telnet

// Where an option stands on one side. We never ask to turn one off, so no "want no".
enum TelnetOption : uint8_t { kOptionOff, kOptionOn, kOptionAsked };

// The options a side can have on: binary, echo, suppress go-ahead, by slot.
constexpr int kTelnetSlots = 3;

struct TelnetFilter {
  int state;               // a TelnetState (telnet.cpp)
  uint8_t ours[kTelnetSlots];    // what we do: binary, echo, suppress go-ahead
  uint8_t theirs[kTelnetSlots];  // what the caller's side does: binary, suppress go-ahead
};

// What one byte from the network gives: a byte for the door, and an answer for the network.
struct TelnetStep {
  int callerByte;  // -1 when the byte belonged to a command
  int replyLength;  // 0 or 3
  uint8_t reply[3];
};

void telnetReset(TelnetFilter& filter);
TelnetStep telnetReceive(TelnetFilter& filter, uint8_t byte);
// Character mode: IAC WILL ECHO IAC WILL SGA into out (at most 6 bytes), each marked as
// asked, so that the caller's agreement gets no answer; an option asked or agreed already is
// left out. Returns the length.
int telnetOffer(TelnetFilter& filter, uint8_t* out);
// A byte for the caller as it goes on the network: FFh doubled. Returns the length (1 or 2).
int telnetEscape(uint8_t byte, uint8_t* out);
