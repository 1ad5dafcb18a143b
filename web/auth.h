// Who may use the web console: the holder of the login token printed at start, and the
// browsers it logged in, known by a session cookie. Tokens and sessions are 128 random bits
// in hex; every comparison takes the same time whatever the bytes; failed logins queue up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kSecretChars = 32;  // 16 random bytes in hex
constexpr int kMaxSessions = 16;
constexpr int64_t kFailureDelayMs = 1000;
constexpr char kSessionCookie[] = "zolvara_session";

struct Session {
  char id[kSecretChars + 1];
  int64_t lastUseMs;
};

struct Auth {
  char token[kSecretChars + 1];
  Session sessions[kMaxSessions];
  int64_t nextFailureMs;  // when the next failed login may be answered
};

// A fresh secret from the kernel's random source; false when it gave none.
bool makeSecret(char out[kSecretChars + 1]);
// A new token, no sessions.
bool authStart(Auth* auth);
// The given text against the token, in time independent of where they differ.
bool authTokenMatches(const Auth& auth, std::string_view given);
// A new session (the least recently used one is replaced when all are taken); its id.
const char* authNewSession(Auth* auth, int64_t nowMs);
// The Cookie header's session, if it names a live one (its use time is brought up to date).
bool authSessionValid(Auth* auth, std::string_view cookieHeader, int64_t nowMs);
// A failed login: how long to wait before answering it. Failures are answered one a second
// in turn, however many come at once; -1 when more than kMaxFailureQueueMs are queued already
// (the connection is then closed unanswered).
constexpr int64_t kMaxFailureQueueMs = 30000;
int64_t authFailureDelay(Auth* auth, int64_t nowMs);

// The value of one cookie in a Cookie header, empty when absent.
std::string_view cookieValue(std::string_view header, std::string_view name);
// The value of one parameter of a URL's query (no percent-decoding: tokens are hex).
std::string_view queryValue(std::string_view target, std::string_view name);
