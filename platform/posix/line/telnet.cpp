// The telnet filter: a transition table over named states and byte classes, in the manner of
// a terminal's input parser. Options follow the "Q method" without its "want no" half: an
// answer goes out only when an option changes, so two sides can never keep answering each
// other; an option we do not do is refused once per request.
#include "platform/posix/line/telnet.h"

namespace {

using namespace telnet;

enum TelnetState : uint8_t {
  kData,     // the caller's bytes
  kCr,       // after CR: a NUL or LF that follows belongs to it
  kCommand,  // after IAC: a command
  kWillOpt,  // IAC WILL, the option comes next
  kWontOpt,
  kDoOpt,
  kDontOpt,
  kSub,      // inside IAC SB ..., skipped to IAC SE however long it is: none of its bytes is
             // the caller's typing (a client's terminal type, window size, environment)
  kSubIac,   // IAC inside a subnegotiation: SE ends it
  kStateCount,
};

enum ByteClass : uint8_t {
  kOther,
  kCrByte,
  kLfByte,
  kNulByte,
  kIacByte,
  kWillByte,
  kWontByte,
  kDoByte,
  kDontByte,
  kSbByte,
  kSeByte,
  kClassCount,
};

enum Action : uint8_t {
  kPass,       // the byte is the caller's
  kDrop,       // part of a command, or the LF/NUL after CR
  kNegotiate,  // the option byte of WILL/WONT/DO/DONT
};

struct Transition {
  TelnetState next;
  Action action;
};

ByteClass classOf(uint8_t b) {
  switch (b) {
    case '\r': return kCrByte;
    case '\n': return kLfByte;
    case 0: return kNulByte;
    case kIac: return kIacByte;
    case kWill: return kWillByte;
    case kWont: return kWontByte;
    case kDo: return kDoByte;
    case kDont: return kDontByte;
    case kSb: return kSbByte;
    case kSe: return kSeByte;
    default: return kOther;
  }
}

constexpr Transition kPassData = {kData, kPass};
constexpr Transition kToIac = {kCommand, kDrop};
constexpr Transition kEndCommand = {kData, kDrop};
constexpr Transition kOption = {kData, kNegotiate};
constexpr Transition kSkip = {kSub, kDrop};

// Rows by state, columns by ByteClass: Other CR LF NUL IAC WILL WONT DO DONT SB SE.
constexpr Transition kTable[kStateCount][kClassCount] = {
    // kData
    {kPassData, {kCr, kPass}, kPassData, kPassData, kToIac, kPassData, kPassData, kPassData,
     kPassData, kPassData, kPassData},
    // kCr: CR NUL and CR LF are one CR; CR CR starts another
    {kPassData, {kCr, kPass}, kEndCommand, kEndCommand, kToIac, kPassData, kPassData, kPassData,
     kPassData, kPassData, kPassData},
    // kCommand: IAC IAC is one FFh; NOP, AYT, IP, GA and the rest are dropped
    {kEndCommand, kEndCommand, kEndCommand, kEndCommand, kPassData, {kWillOpt, kDrop},
     {kWontOpt, kDrop}, {kDoOpt, kDrop}, {kDontOpt, kDrop}, {kSub, kDrop}, kEndCommand},
    // kWillOpt .. kDontOpt: any byte is the option
    {kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption,
     kOption},
    {kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption,
     kOption},
    {kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption,
     kOption},
    {kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption, kOption,
     kOption},
    // kSub
    {kSkip, kSkip, kSkip, kSkip, {kSubIac, kDrop}, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip},
    // kSubIac: IAC SE ends it, IAC IAC is a data byte inside it
    {kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kSkip, kEndCommand},
};

// Option slots: binary, echo, suppress go-ahead; -1 for any other option.
int slotOf(uint8_t option) {
  switch (option) {
    case kBinary: return 0;
    case kEcho: return 1;
    case kSga: return 2;
    default: return -1;
  }
}

// What each side may have on. We do binary (the door's bytes are 8-bit), echo (the door
// echoes what the caller types) and no go-aheads; the caller's side may do binary and no
// go-aheads, but must not echo, or the caller would see every key twice.
constexpr bool kOursAllowed[kTelnetSlots] = {true, true, true};
constexpr bool kTheirsAllowed[kTelnetSlots] = {true, false, true};

void answer(TelnetStep& step, uint8_t verb, uint8_t option) {
  step.replyLength = 3;
  step.reply[0] = kIac;
  step.reply[1] = verb;
  step.reply[2] = option;
}

// A request to turn an option on (DO for ours, WILL for theirs).
void askedOn(uint8_t* states, const bool* allowed, uint8_t yes, uint8_t no, uint8_t option,
             TelnetStep& step) {
  int slot = slotOf(option);
  if (slot < 0 || !allowed[slot]) {
    answer(step, no, option);
    return;
  }
  if (states[slot] == kOptionOff) answer(step, yes, option);
  states[slot] = kOptionOn;  // an agreement to what we asked needs no answer
}

// A request or notice to turn an option off (DONT for ours, WONT for theirs).
void askedOff(uint8_t* states, uint8_t no, uint8_t option, TelnetStep& step) {
  int slot = slotOf(option);
  if (slot < 0) return;  // off already
  if (states[slot] == kOptionOn) answer(step, no, option);
  states[slot] = kOptionOff;
}

void negotiate(TelnetFilter& f, TelnetState verbState, uint8_t option, TelnetStep& step) {
  switch (verbState) {
    case kDoOpt: askedOn(f.ours, kOursAllowed, kWill, kWont, option, step); break;
    case kDontOpt: askedOff(f.ours, kWont, option, step); break;
    case kWillOpt: askedOn(f.theirs, kTheirsAllowed, kDo, kDont, option, step); break;
    case kWontOpt: askedOff(f.theirs, kDont, option, step); break;
    default: break;
  }
}

}  // namespace

void telnetReset(TelnetFilter& filter) { filter = TelnetFilter{kData, {}, {}}; }

TelnetStep telnetReceive(TelnetFilter& filter, uint8_t byte) {
  TelnetStep step = {-1, 0, {}};
  const bool known = filter.state >= 0 && filter.state < kStateCount;
  TelnetState state = known ? static_cast<TelnetState>(filter.state) : kData;
  const Transition& t = kTable[state][classOf(byte)];
  TelnetState next = t.next;
  switch (t.action) {
    case kPass: step.callerByte = byte; break;
    case kDrop: break;
    case kNegotiate: negotiate(filter, state, byte, step); break;
  }
  filter.state = next;
  return step;
}

int telnetOffer(TelnetFilter& filter, uint8_t* out) {
  const uint8_t options[2] = {kEcho, kSga};
  int n = 0;
  for (uint8_t option : options) {
    int slot = slotOf(option);
    if (filter.ours[slot] != kOptionOff) continue;  // asked or agreed already
    filter.ours[slot] = kOptionAsked;
    out[n++] = kIac;
    out[n++] = kWill;
    out[n++] = option;
  }
  return n;
}

int telnetEscape(uint8_t byte, uint8_t* out) {
  out[0] = byte;
  if (byte != kIac) return 1;
  out[1] = kIac;
  return 2;
}
