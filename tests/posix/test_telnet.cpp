// The telnet filter as transcripts: network bytes in, the caller's bytes and our answers out.
// Each transcript also goes through a real socket handed over as telnet:N, split into two
// reads at every position, so that no command, CR pair or subnegotiation depends on arriving
// in one piece.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>

#include "door/session/records.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"
#include "door/terminal/render.h"
#include "platform/line.h"
#include "platform/posix/line/telnet.h"
#include "tests/posix/ascii_line_door.h"

namespace {

using std::string;

struct Transcript {
  const char* name;
  bool offered;     // we sent IAC WILL ECHO IAC WILL SGA first
  string network;   // what the caller's client sends
  string caller;    // what the door reads
  string replies;   // what we answer
};

string bytes(std::initializer_list<int> list) {
  string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

const string IAC = "\xff";
const string WILL = IAC + "\xfb";
const string WONT = IAC + "\xfc";
const string DO = IAC + "\xfd";
const string DONT = IAC + "\xfe";
const string SB = IAC + "\xfa";
const string SE = IAC + "\xf0";
const string ECHO = bytes({1});
const string SGA = bytes({3});
const string BINARY = bytes({0});
const string TTYPE = bytes({24});
const string NAWS = bytes({31});
const string NUL = bytes({0});

// Longer than any buffer a client's option could need, with every byte class in it.
string longSubnegotiation() {
  string body;
  for (int i = 0; i < 1200; ++i) body += i % 7 == 0 ? string("\r\n") : string(1, static_cast<char>('a' + i % 26));
  return SB + bytes({39}) + body + IAC + IAC + "\xfb\xfd" + body + SE;
}

const Transcript kTranscripts[] = {
    {"plain bytes", false, "hello", "hello", ""},
    {"IAC IAC is one FFh", false, "a" + IAC + IAC + "b", "a\xff" "b", ""},
    {"CR NUL is one CR", false, "x\r" + NUL + "y", "x\ry", ""},
    {"CR LF is one CR", false, "x\r\ny", "x\ry", ""},
    {"CR CR LF is two CRs", false, "\r\r\n", "\r\r", ""},
    {"a lone LF and NUL pass", false, "\n" + NUL + "a", "\n" + NUL + "a", ""},
    {"CR then a doubled FFh", false, "\r" + IAC + IAC, "\r\xff", ""},
    {"AYT is never typed", false, "a" + IAC + "\xf6" + "b", "ab", ""},
    {"NOP, GA, IP, BRK, EC, EL, AO, DM dropped", false,
     IAC + "\xf1" + IAC + "\xf9" + IAC + "\xf4" + IAC + "\xf3" + IAC + "\xf7" + IAC + "\xf8" +
         IAC + "\xf5" + IAC + "\xf2" + "k",
     "k", ""},
    {"command bytes without IAC are data", false, "\xfb\xfc\xfd\xfe\xfa\xf0", "\xfb\xfc\xfd\xfe\xfa\xf0",
     ""},
    {"DO ECHO agreed once", false, DO + ECHO + DO + ECHO, "", WILL + ECHO},
    {"DO SGA and DO BINARY agreed", false, DO + SGA + DO + BINARY, "", WILL + SGA + WILL + BINARY},
    {"DO an option we do not do", false, DO + TTYPE + DO + TTYPE, "", WONT + TTYPE + WONT + TTYPE},
    {"DONT while off needs no answer", false, DONT + ECHO + DONT + TTYPE, "", ""},
    {"DO then DONT ECHO", false, DO + ECHO + DONT + ECHO, "", WILL + ECHO + WONT + ECHO},
    {"WILL NAWS refused", false, WILL + NAWS, "", DONT + NAWS},
    {"WILL ECHO refused: the caller must not echo", false, WILL + ECHO, "", DONT + ECHO},
    {"WILL SGA agreed once", false, WILL + SGA + WILL + SGA, "", DO + SGA},
    {"WONT after WILL", false, WILL + SGA + WONT + SGA + WONT + SGA, "", DO + SGA + DONT + SGA},
    {"WONT while off needs no answer", false, WONT + TTYPE + WONT + ECHO, "", ""},
    {"the answers to our offer need none", true, DO + ECHO + DO + SGA, "", ""},
    {"offer refused, then asked for", true, DONT + ECHO + DO + ECHO, "", WILL + ECHO},
    {"a client's usual opening", true,
     DO + ECHO + DO + SGA + WILL + TTYPE + WILL + NAWS + WILL + bytes({32}) + WILL + bytes({39}) +
         "hi\r" + NUL,
     "hi\r", DONT + TTYPE + DONT + NAWS + DONT + bytes({32}) + DONT + bytes({39})},
    {"a subnegotiation skipped whole", false, "a" + SB + TTYPE + NUL + "VT100" + SE + "b", "ab", ""},
    {"IAC IAC and CR inside a subnegotiation", false,
     SB + NAWS + IAC + IAC + "\r" + NUL + IAC + "\x01" + SE + "z", "z", ""},
    {"a long subnegotiation is skipped to IAC SE", false, "a" + longSubnegotiation() + "z", "az", ""},
    {"IAC and a command inside a subnegotiation do not end it", false,
     SB + TTYPE + IAC + "\xfd" + "x" + IAC + "\xf1" + SE + "z", "z", ""},
    {"data and commands mixed", false, "ab" + DO + TTYPE + "c" + IAC + IAC + "d\r\ne",
     "abc\xff" "d\re", WONT + TTYPE},
};

// The filter alone, one byte at a time (a split at every position is the same to it).
void runFilter(const Transcript& t, string& caller, string& replies) {
  TelnetFilter filter;
  telnetReset(filter);
  if (t.offered) {
    uint8_t offer[6];
    ASSERT_EQ(telnetOffer(filter, offer), 6);
    EXPECT_EQ(string(reinterpret_cast<char*>(offer), 6), WILL + ECHO + WILL + SGA);
  }
  for (char c : t.network) {
    TelnetStep step = telnetReceive(filter, static_cast<uint8_t>(c));
    if (step.callerByte >= 0) caller.push_back(static_cast<char>(step.callerByte));
    replies.append(reinterpret_cast<const char*>(step.reply), step.replyLength);
  }
}

TEST(TelnetFilter, Transcripts) {
  for (const Transcript& t : kTranscripts) {
    SCOPED_TRACE(t.name);
    string caller, replies;
    runFilter(t, caller, replies);
    EXPECT_EQ(caller, t.caller);
    EXPECT_EQ(replies, t.replies);
  }
}

TEST(TelnetFilter, OfferLeavesOutWhatIsAgreedAlready) {
  TelnetFilter filter;
  telnetReset(filter);
  telnetReceive(filter, 0xFF);
  telnetReceive(filter, 0xFD);
  telnetReceive(filter, 1);  // DO ECHO: agreed
  uint8_t offer[6];
  ASSERT_EQ(telnetOffer(filter, offer), 3);
  EXPECT_EQ(string(reinterpret_cast<char*>(offer), 3), WILL + SGA);
  EXPECT_EQ(telnetOffer(filter, offer), 0);  // asked already
}

TEST(TelnetFilter, FFhToTheCallerIsDoubled) {
  for (int b = 0; b < 256; ++b) {
    uint8_t out[2] = {};
    int n = telnetEscape(static_cast<uint8_t>(b), out);
    ASSERT_EQ(n, b == 0xFF ? 2 : 1) << b;
    EXPECT_EQ(out[0], b);
    if (n == 2) {
      EXPECT_EQ(out[1], 0xFF);
    }
  }
}

// No negotiation loop: an answer of ours that the other side acknowledges (DO for our WILL,
// DONT for our WONT, and so on) gets no answer again, whatever came before.
TEST(TelnetFilter, AnAcknowledgedAnswerGetsNone) {
  std::mt19937 random(1234);
  const uint8_t verbs[4] = {0xFB, 0xFC, 0xFD, 0xFE};
  const uint8_t options[6] = {0, 1, 3, 24, 31, 200};
  auto feed = [](TelnetFilter& f, uint8_t verb, uint8_t option) {
    telnetReceive(f, 0xFF);
    telnetReceive(f, verb);
    return telnetReceive(f, option);
  };
  for (int run = 0; run < 500; ++run) {
    TelnetFilter filter;
    telnetReset(filter);
    uint8_t offer[6];
    if (run % 2) telnetOffer(filter, offer);
    for (int i = 0; i < 12; ++i) {
      uint8_t verb = verbs[random() % 4], option = options[random() % 6];
      TelnetStep answer = feed(filter, verb, option);
      if (answer.replyLength == 0) continue;
      ASSERT_EQ(answer.replyLength, 3);
      ASSERT_EQ(answer.reply[2], option);
      // WILL (FB) is acknowledged by DO (FD), WONT (FC) by DONT (FE), and the other way round.
      uint8_t ack = static_cast<uint8_t>(answer.reply[1] ^ 0x06);
      TelnetStep again = feed(filter, ack, option);
      EXPECT_EQ(again.replyLength, 0) << "run " << run << " verb " << int(verb) << " option "
                                      << int(option);
    }
  }
}

// Two of us, each offering character mode to the other, agree within one exchange.
TEST(TelnetFilter, TwoOffersSettleAtOnce) {
  TelnetFilter side[2];
  string wire[2];
  for (int s = 0; s < 2; ++s) {
    telnetReset(side[s]);
    uint8_t offer[6];
    wire[1 - s].append(reinterpret_cast<char*>(offer), telnetOffer(side[s], offer));
  }
  int rounds = 0;
  for (; rounds < 8 && (!wire[0].empty() || !wire[1].empty()); ++rounds) {
    string in[2];
    in[0].swap(wire[0]);
    in[1].swap(wire[1]);
    for (int s = 0; s < 2; ++s)
      for (char c : in[s]) {
        TelnetStep step = telnetReceive(side[s], static_cast<uint8_t>(c));
        wire[1 - s].append(reinterpret_cast<const char*>(step.reply), step.replyLength);
      }
  }
  EXPECT_EQ(rounds, 2);  // the offers, then the refusals of the other's echo
}

// The door with a caller on COM1 over the given line, ASCII.
void startDoor(const string& spec) { startAsciiLineDoor(spec.c_str()); }

// Whatever waits on the descriptor, without waiting for more.
string drain(int fd) {
  string got;
  char buffer[4096];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return got;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got.append(buffer, static_cast<size_t>(n));
  }
}

// Everything the door can read now: on a socketpair a written byte is there at once.
void readAll(string& caller) {
  for (int b; (b = receiveByte()) != kNothingWaits;) caller.push_back(static_cast<char>(b));
}

void send(int fd, const string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(TelnetLine, TranscriptsSplitAtEveryPosition) {
  for (const Transcript& t : kTranscripts) {
    if (t.offered) continue;  // the offer is the listening line's (test below)
    for (size_t split = 0; split <= t.network.size(); ++split) {
      SCOPED_TRACE(string(t.name) + (split < t.network.size() ? ", split at " + std::to_string(split)
                                                               : string(", byte by byte")));
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      string spec = "telnet:" + std::to_string(sv[0]);
      startDoor(spec);
      ASSERT_TRUE(line.opened);
      string caller;
      if (split < t.network.size()) {
        send(sv[1], t.network.substr(0, split));
        readAll(caller);
        send(sv[1], t.network.substr(split));
        readAll(caller);
      } else {
        for (char c : t.network) {  // and once byte by byte, a read for each
          send(sv[1], string(1, c));
          readAll(caller);
        }
      }
      lineDeviceFlush();
      EXPECT_EQ(caller, t.caller);
      EXPECT_EQ(drain(sv[1]), t.replies);
      EXPECT_TRUE(carrierPresent());
      closeLine();
      close(sv[0]);
      close(sv[1]);
    }
  }
}

// FFh is doubled on a telnet line and goes raw on fd:N; everything else is the same.
TEST(TelnetLine, FFhToTheCallerDoubledOnTelnetOnly) {
  const string text = "a\xff" "b\xff\xff\r\n\x1b[0m\xc4";
  const struct {
    const char* kind;
    string sent;
  } cases[] = {
      {"telnet:", "a\xff\xff" "b\xff\xff\xff\xff\r\n\x1b[0m\xc4"},
      {"fd:", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The line keeps a pointer to the text that named it for as long as it is open.
    const string spec = c.kind + std::to_string(sv[0]);
    startDoor(spec);
    sendText("%s", text.c_str());
    lineDeviceFlush();
    EXPECT_EQ(drain(sv[1]), c.sent);
    closeLine();
    close(sv[0]);
    close(sv[1]);
  }
}

// telnet:N needs a socket: a terminal handed over that way is refused like a one-way pipe.
TEST(TelnetLine, TelnetNeedsASocket) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int devNull = open("/dev/null", O_RDWR);
  ASSERT_GE(devNull, 0);
  for (int fd : {pipeEnds[0], devNull}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(lineDeviceOpen(("telnet:" + std::to_string(fd)).c_str()));
    EXPECT_EQ(lineDeviceFd(), -1);
  }
  EXPECT_FALSE(lineDeviceOpen("telnet:"));
  EXPECT_FALSE(lineDeviceOpen("telnet:x"));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  close(devNull);
}

}  // namespace
