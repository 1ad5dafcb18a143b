// The sysop's key decoder on arbitrary terminal bytes, with the line going quiet (the ESC
// timeout) after every n-th byte, n from the first input byte (0: never). Every key is one a PC keyboard
// gives; a settled decoder waits for nothing; and after any garbage and a quiet moment an
// arrow key and a letter still come through as themselves.
#include "fuzz/support.h"
#include "platform/posix/terminal/keydecode.h"

namespace {

bool isExtendedScan(uint8_t s) {
  if (s >= scan::kF1 && s <= scan::kF10) return true;                // F1 to F10
  if (s == scan::kF11 || s == scan::kF12 || s == scan::kShiftTab || s == scan::kCtrlAt) return true;
  if (s >= scan::kHome && s <= scan::kDel && s != 0x4A && s != 0x4C && s != 0x4E) return true;
  if (s >= 0x78 && s <= 0x83) return true;                            // ALT digits, - and =
  for (char c = 'A'; c <= 'Z'; ++c)
    if (altKeyFor(static_cast<uint8_t>(c)) == extendedKey(s)) return true;
  return false;
}

void checkKeys(const uint16_t* keys, int count, const char* from) {
  FUZZ_CHECK(count >= 0 && count <= kKeyDecodeMaxOut, "%d keys from %s", count, from);
  for (int i = 0; i < count; ++i) {
    const uint8_t ch = keys[i] & 0xFF, sc = keys[i] >> 8;
    if (ch == 0) {
      FUZZ_CHECK(isExtendedScan(sc), "extended key with scan code %02Xh from %s", sc, from);
    } else {
      FUZZ_CHECK(sc == 0, "character %02Xh with scan code %02Xh from %s", ch, sc, from);
      FUZZ_CHECK(ch != 0x7F, "DEL passed on raw from %s", from);
    }
  }
}

void expectOnly(KeyDecoder* d, const char* bytes, uint16_t key) {
  uint16_t out[kKeyDecodeMaxOut];
  int total = 0;
  uint16_t got = 0;
  for (const char* p = bytes; *p; ++p) {
    int n = keyDecodeByte(d, static_cast<uint8_t>(*p), out);
    if (n > 0) got = out[0];
    total += n;
  }
  FUZZ_CHECK(total == 1 && got == key && !keyDecodePending(d),
             "after a settled decoder %d keys (first %04Xh) for %04Xh", total, got, key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t quietEvery = data[0];
  KeyDecoder d;
  keyDecodeReset(&d);
  uint16_t out[kKeyDecodeMaxOut];
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    const bool settled = !keyDecodePending(&d);
    const int n = keyDecodeByte(&d, byte, out);
    checkKeys(out, n, "a byte");
    // Printable ASCII between keys is always its own key.
    if (settled && byte >= 0x20 && byte < 0x7F)
      FUZZ_CHECK(n == 1 && out[0] == byte && !keyDecodePending(&d), "'%c' gave %d keys", byte, n);
    if (quietEvery && i % quietEvery == 0) {
      checkKeys(out, keyDecodeTimeout(&d, out), "a timeout");
      FUZZ_CHECK(!keyDecodePending(&d), "still pending after the timeout");
    }
  }
  checkKeys(out, keyDecodeTimeout(&d, out), "the last timeout");
  FUZZ_CHECK(!keyDecodePending(&d), "still pending after the last timeout");
  expectOnly(&d, "\x1b[A", extendedKey(scan::kUp));
  expectOnly(&d, "q", 'q');
  return 0;
}
