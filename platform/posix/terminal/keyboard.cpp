// The PC keyboard on the sysop's terminal: bytes read without blocking, decoded into key
// words, and held in a small buffer the way the BIOS holds keystrokes until the door asks.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console.h"
#include "platform/posix/terminal/keydecode.h"
#include "platform/posix/terminal/posixconsole.h"

namespace {

constexpr int kQueueSize = 64;

struct Keyboard {
  KeyDecoder decoder;
  uint16_t queue[kQueueSize];
  int head, count;
  bool scanPending;      // an extended key gave its 0; its scan code comes next
  uint8_t pendingScan;
  uint64_t lastByteNs;   // when the decoder last got a byte, for the ESC timeout
  bool readable;         // the wait saw bytes come: read them without looking first
  uint64_t lookedNs;     // when the terminal was last looked at
};

Keyboard kbd;

void push(const uint16_t* keys, int n) {
  // A full buffer drops the key, as the BIOS does.
  for (int i = 0; i < n && kbd.count < kQueueSize; ++i)
    kbd.queue[(kbd.head + kbd.count++) % kQueueSize] = keys[i];
}

constexpr uint64_t kTimeoutNs = uint64_t{kKeyEscTimeoutMs} * 1000000u;

void settleIfQuiet(uint64_t now) {
  if (!keyDecodePending(&kbd.decoder) || now - kbd.lastByteNs < kTimeoutNs) return;
  uint16_t keys[kKeyDecodeMaxOut];
  push(keys, keyDecodeTimeout(&kbd.decoder, keys));
}

}  // namespace

void keyboardReset() {
  kbd = Keyboard{};
  keyDecodeReset(&kbd.decoder);
}

namespace {

int bytesCount(int fd) {
  int count = 0;
  if (ioctl(fd, FIONREAD, &count) != 0) return 0;
  return count;
}

// What can be read at once. Another program on the same terminal may have left it in canonical
// mode, or raw with a minimum count, where a plain read waits for a line or for that count; the
// terminal's file status flags are shared with that program, so O_NONBLOCK is no way out.
int bytesReady(int fd) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do ready = poll(&p, 1, 0);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  if (!(p.revents & POLLIN)) {
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminalInputLost();
    return 0;
  }
  return bytesCount(fd);
}

}  // namespace

// Between waits the terminal is looked at this often, so that keys are read under a flood
// that never lets the door wait; after a wait that saw no key, not at all.
constexpr uint64_t kLookEveryNs = 10000000;

void keyboardReadable() { kbd.readable = true; }

void keyboardPump() {
  int fd = terminalInputFd();
  uint64_t now = monotonicNs();
  bool look = kbd.readable || now - kbd.lookedNs >= kLookEveryNs;
  // Without a terminal nothing of the record is written: its page stays the zero page.
  if (fd < 0 || !look) fd = -1;
  else kbd.lookedNs = now;
  bool told = kbd.readable;
  if (told) kbd.readable = false;
  while (fd >= 0) {
    uint8_t bytes[256];
    // The wait's poll() said readable: only how much is there is asked.
    int ready = told ? bytesCount(fd) : bytesReady(fd);
    told = false;
    if (ready <= 0) break;
    // No more than is there: a read in the modes above never waits for what is not.
    size_t want = ready < static_cast<int>(sizeof bytes) ? static_cast<size_t>(ready) : sizeof bytes;
    ssize_t n = read(fd, bytes, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) terminalInputLost();
    if (n <= 0) break;
    // Bytes of one read arrived together: an ESC among them is the start of a sequence.
    for (ssize_t i = 0; i < n; ++i) {
      settleIfQuiet(now);
      uint16_t keys[kKeyDecodeMaxOut];
      push(keys, keyDecodeByte(&kbd.decoder, bytes[i], keys));
      kbd.lastByteNs = now;
    }
    if (n < static_cast<ssize_t>(sizeof bytes)) break;
  }
  settleIfQuiet(now);
  // Every poll comes through here, also under a flood that never lets the door wait.
  consoleRefreshIfDue(now);
}

int keyboardTimeoutMs() {
  if (!keyDecodePending(&kbd.decoder)) return -1;
  uint64_t waited = monotonicNs() - kbd.lastByteNs;
  if (waited >= kTimeoutNs) return 0;
  return static_cast<int>((kTimeoutNs - waited + 999999) / 1000000);
}

void consoleFeedKeys(const uint16_t* keys, int n) { push(keys, n); }

bool keyboardHasKey() { return kbd.scanPending || kbd.count > 0; }

// A key whose 0 was read still counts as waiting until its scan code is read, as DOS has it.
bool consoleKeyWaiting() {
  keyboardPump();
  return keyboardHasKey();
}

uint16_t consolePeekKey() {
  keyboardPump();
  if (kbd.scanPending) return extendedKey(kbd.pendingScan);
  return kbd.count ? kbd.queue[kbd.head] : 0;
}

uint16_t consoleReadKey() {
  if (kbd.scanPending) {
    kbd.scanPending = false;
    return kbd.pendingScan;
  }
  keyboardPump();
  // The door reads only after a key was reported; without one there is nothing to wait for.
  if (kbd.count == 0) return 0;
  uint16_t key = kbd.queue[kbd.head];
  kbd.head = (kbd.head + 1) % kQueueSize;
  --kbd.count;
  if ((key & 0xFF) == 0) {
    kbd.scanPending = true;
    kbd.pendingScan = static_cast<uint8_t>(key >> 8);
    return 0;
  }
  return key & 0xFF;
}
