#include "web/auth.h"

#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace {

// Same length, compared with OpenSSL's constant-time compare; a wrong length is compared
// against the secret itself so that the time does not tell the length either.
bool secretMatches(const char* secret, std::string_view given) {
  char padded[kSecretChars];
  bool lengthOk = given.size() == kSecretChars;
  std::memcpy(padded, lengthOk ? given.data() : secret, kSecretChars);
  bool same = CRYPTO_memcmp(padded, secret, kSecretChars) == 0;
  return same && lengthOk && secret[0];
}

}  // namespace

bool makeSecret(char out[kSecretChars + 1]) {
  uint8_t bytes[kSecretChars / 2];
  size_t have = 0;
  while (have < sizeof bytes) {
    ssize_t n = getrandom(bytes + have, sizeof bytes - have, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < sizeof bytes; ++i) {
    out[2 * i] = kHex[bytes[i] >> 4];
    out[2 * i + 1] = kHex[bytes[i] & 15];
  }
  out[kSecretChars] = 0;
  return true;
}

bool authStart(Auth* auth) {
  *auth = Auth{};
  return makeSecret(auth->token);
}

bool authTokenMatches(const Auth& auth, std::string_view given) { return secretMatches(auth.token, given); }

const char* authNewSession(Auth* auth, int64_t nowMs) {
  Session* slot = &auth->sessions[0];
  for (Session& s : auth->sessions) {
    if (!s.id[0]) {
      slot = &s;
      break;
    }
    if (s.lastUseMs < slot->lastUseMs) slot = &s;
  }
  if (!makeSecret(slot->id)) return nullptr;
  slot->lastUseMs = nowMs;
  return slot->id;
}

bool authSessionValid(Auth* auth, std::string_view cookieHeader, int64_t nowMs) {
  std::string_view given = cookieValue(cookieHeader, kSessionCookie);
  bool found = false;
  for (Session& s : auth->sessions) {
    if (s.id[0] && secretMatches(s.id, given)) {
      s.lastUseMs = nowMs;
      found = true;
    }
  }
  return found;
}

int64_t authFailureDelay(Auth* auth, int64_t nowMs) {
  int64_t at = auth->nextFailureMs > nowMs ? auth->nextFailureMs : nowMs;
  if (at - nowMs >= kMaxFailureQueueMs) return -1;
  at += kFailureDelayMs;
  auth->nextFailureMs = at;
  return at - nowMs;
}

std::string_view cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
  }
  return {};
}

std::string_view queryValue(std::string_view target, std::string_view name) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
      return pair.substr(name.size() + 1);
  }
  return {};
}
