// The program's standard output (fatal messages 1 to 3, a caller's stray ESC). It never goes
// raw to a terminal: the sysop would get the caller's control bytes, or the raw screen torn.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/console.h"
#include "platform/line.h"
#include "platform/posix/terminal/cp437.h"
#include "platform/posix/terminal/posixconsole.h"
#include "platform/posix/writeall.h"

namespace {

// While the terminal is raw the bytes wait here; the latest count, since the fatal message
// that ends a run comes last and must not be crowded out by a caller's stray ESCs.
constexpr int kHeldSize = 1024;

struct HeldOutput {
  char bytes[kHeldSize];
  int start, count;
};

HeldOutput held;

// Text layout bytes keep their meaning; every other byte shows as its PC glyph.
bool passesAsIs(uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == 7 || b == 8 || b == 9 || b == 10 || b == 13; }

void writeShown(int fd, const char* bytes, size_t count) {
  char chunk[256];
  size_t len = 0;
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    const char* glyph = passesAsIs(b) ? nullptr : cp437Utf8(b);
    size_t need = glyph ? std::strlen(glyph) : 1;
    if (len + need > sizeof chunk) {
      writeAll(fd, chunk, len);
      len = 0;
    }
    if (glyph) {
      std::memcpy(chunk + len, glyph, need);
      len += need;
    } else {
      chunk[len++] = static_cast<char>(b);
    }
  }
  writeAll(fd, chunk, len);
}

bool sameFile(int a, int b) {
  struct stat sa, sb;
  if (a < 0 || b < 0 || fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

void stdoutWrite(const char* bytes, size_t count) {
  if (terminalAttached()) {
    for (size_t i = 0; i < count; ++i) {
      held.bytes[(held.start + held.count) % kHeldSize] = bytes[i];
      if (held.count < kHeldSize) ++held.count;
      else held.start = (held.start + 1) % kHeldSize;
    }
    return;
  }
  // The caller is on standard output: the sysop's messages take the error output instead.
  int fd = 1;
  if (lineDeviceUsesStdout()) {
    fd = 2;
    // An error output that is the caller's connection too: these messages are the sysop's.
    if (sameFile(2, 1) || sameFile(2, lineDeviceFd())) return;
  }
  if (isatty(fd)) writeShown(fd, bytes, count);
  else writeAll(fd, bytes, count);
}

const char* sysopGlyph(uint8_t byte) { return cp437Utf8(byte); }

void stderrWrite(const char* bytes, size_t count) {
  if (sameFile(2, lineDeviceFd()) || (lineDeviceUsesStdout() && sameFile(2, 1))) return;
  if (terminalAttached() && isatty(2)) {
    stdoutWrite(bytes, count);  // held, and shown once the terminal is given back
    return;
  }
  if (isatty(2)) writeShown(2, bytes, count);
  else writeAll(2, bytes, count);
}

void heldOutputFlush(int fd) {
  int first = held.count < kHeldSize ? held.count : kHeldSize - held.start;
  writeShown(fd, held.bytes + held.start, static_cast<size_t>(first));
  writeShown(fd, held.bytes, static_cast<size_t>(held.count - first));
  held.start = held.count = 0;
}
