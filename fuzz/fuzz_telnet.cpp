// The telnet filter of the caller's line on arbitrary network bytes. Every step gives at most
// one caller byte and, as an answer, only a well-formed 3-byte negotiation; the option states
// stay among their own values. After any input the caller is heard again once IAC SE has come,
// a caller's bytes escaped for the network come through unchanged, and two filters
// negotiating with each other fall quiet instead of answering each other for ever.
#include <cstring>

#include "fuzz/support.h"
#include "platform/posix/line/telnet.h"

namespace {

TelnetStep step(TelnetFilter& f, uint8_t byte) {
  const TelnetStep s = telnetReceive(f, byte);
  FUZZ_CHECK(s.callerByte >= -1 && s.callerByte <= 0xFF, "caller byte %d", s.callerByte);
  FUZZ_CHECK(s.replyLength == 0 || s.replyLength == 3, "answer of %d bytes", s.replyLength);
  if (s.replyLength == 3)
    FUZZ_CHECK(s.reply[0] == telnet::kIac && s.reply[1] >= telnet::kWill &&
                   s.reply[1] <= telnet::kDont,
               "answer %02X %02X %02X", s.reply[0], s.reply[1], s.reply[2]);
  for (int i = 0; i < kTelnetSlots; ++i)
    FUZZ_CHECK(f.ours[i] <= kOptionAsked && f.theirs[i] <= kOptionAsked, "option slot %d: %d/%d",
               i, f.ours[i], f.theirs[i]);
  return s;
}

// Whatever came before, IAC SE twice ends any subnegotiation or command (the first may be
// taken as IAC IAC's data or an option byte), and the caller's 'a' comes through.
void expectHeardAgain(TelnetFilter f) {
  for (uint8_t b : {telnet::kIac, telnet::kSe, telnet::kIac, telnet::kSe}) step(f, b);
  if (step(f, 'a').callerByte == 'a') return;
  fuzzFail(__FILE__, __LINE__, "heard again", "the caller stays unheard after IAC SE");
}

// Two filters that pass each other's answers on, the first offering character mode.
void expectNegotiationEnds(TelnetFilter a, TelnetFilter b) {
  uint8_t toB[64], toA[64];
  int forB = telnetOffer(a, toB), forA = 0;
  FUZZ_CHECK(forB >= 0 && forB <= 6, "offer of %d bytes", forB);
  for (int round = 0; round < 50; ++round) {
    if (forB == 0 && forA == 0) return;
    int nextA = 0, nextB = 0;
    for (int i = 0; i < forB; ++i) {
      TelnetStep s = step(b, toB[i]);
      if (s.replyLength && nextA + 3 <= 64) std::memcpy(toA + nextA, s.reply, 3), nextA += 3;
    }
    uint8_t fromB[64];
    std::memcpy(fromB, toA, static_cast<size_t>(nextA));
    for (int i = 0; i < forA; ++i) {
      TelnetStep s = step(a, toA[i]);
      if (s.replyLength && nextB + 3 <= 64) std::memcpy(toB + nextB, s.reply, 3), nextB += 3;
    }
    std::memcpy(toA, fromB, static_cast<size_t>(nextA));
    forA = nextA;
    forB = nextB;
  }
  fuzzFail(__FILE__, __LINE__, "quiet", "two filters still negotiate after 50 rounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TelnetFilter f;
  telnetReset(f);
  for (size_t i = 0; i < size; ++i) step(f, data[i]);
  expectHeardAgain(f);
  TelnetFilter fresh;
  telnetReset(fresh);
  expectNegotiationEnds(fresh, f);
  expectNegotiationEnds(f, fresh);

  // The same bytes as a caller's text, escaped on the way: they arrive as they were.
  TelnetFilter clear;
  telnetReset(clear);
  for (size_t i = 0; i < size; ++i) {
    uint8_t wire[2];
    const int n = telnetEscape(data[i], wire);
    FUZZ_CHECK(n == 1 || n == 2, "escape of %d bytes", n);
    int got = -1;
    for (int k = 0; k < n; ++k) {
      TelnetStep s = step(clear, wire[k]);
      if (s.callerByte >= 0) {
        FUZZ_CHECK(got < 0, "one escaped byte gave two");
        got = s.callerByte;
      }
    }
    // CR NUL and CR LF are one line end to telnet: the byte after a CR may be taken into it.
    const bool partOfLineEnd = (data[i] == 0 || data[i] == '\n') && i > 0 && data[i - 1] == '\r';
    FUZZ_CHECK(got == data[i] || (got == -1 && partOfLineEnd), "byte %zu %02Xh came through as %d",
               i, data[i], got);
  }
  return 0;
}
