// The test platform: a virtual clock, scripted keys and line, captured output and exits.
#include "platform/test/testplatform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/wait.h"

namespace {

constexpr uint64_t kTickNumerator = 1193182;        // ticks ...
constexpr uint64_t kTickDenominator = 65536000000;  // ... per this many microseconds

struct ScriptedKey {
  uint16_t word;
  uint32_t atTick;
};

struct ScriptedByte {
  uint8_t byte;
  uint32_t atTick;
};

struct TestWorld {
  uint64_t micros = 0;
  uint64_t delayedMs = 0;
  uint32_t waitCalls = 0;
  uint32_t oversleepUs = 0;
  uint32_t delayCalls = 0;
  uint32_t stallCall = 0;
  uint32_t stallMs = 0;
  LocalDateTime when{2026, 12, 21, 12, 0, 0, 1};
  uint32_t calendar = 1798000000;
  std::deque<ScriptedKey> keys;
  int pendingScan = -1;  // second half of an extended key
  std::deque<ScriptedByte> line;
  bool refuseOpen = false;
  bool lineOpen = false;
  bool onStdout = false;
  bool hungUp = false;  // lineDeviceHangUp was called
  std::string lineName;
  std::string sent;
  size_t dropAfter = SIZE_MAX;
  bool dropAtSet = false;
  uint32_t dropAt = 0;
  uint64_t lostAfterMicros = UINT64_MAX;  // when the byte count of dropAfter was reached
  uint64_t noticedMicros = UINT64_MAX;    // the door's first lineDeviceCarrier() that said no
  void (*waitHook)() = nullptr;           // run where the real platform redraws the console
  std::string out;
  std::string err;
  std::string programPath = "/tmp/zolvara-test/zOLVARA";
  int signalStatus = 0;  // what a signal asks the door to end with, from signalAt on
  uint32_t signalAt = 0;
};

TestWorld world;

uint32_t nowTicks() { return static_cast<uint32_t>(world.micros * kTickNumerator / kTickDenominator); }

bool due(uint32_t atTick) { return static_cast<int32_t>(nowTicks() - atTick) >= 0; }

uint64_t microsOfTick(uint64_t tick) {
  return (tick * kTickDenominator + kTickNumerator - 1) / kTickNumerator;
}

bool carrier() {
  if (!world.lineOpen || world.hungUp) return false;
  if (world.sent.size() >= world.dropAfter) return false;
  if (world.dropAtSet && due(world.dropAt)) return false;
  return true;
}

}  // namespace

void testReset() {
  world = TestWorld();
  screenReset();
}

void testSetTicks(uint32_t ticks) { world.micros = microsOfTick(ticks); }
void testAdvanceTicks(uint32_t ticks) { world.micros = microsOfTick(uint64_t(nowTicks()) + ticks); }
void testAdvanceMs(uint32_t ms) { world.micros += uint64_t(ms) * 1000; }
uint64_t testMicros() { return world.micros; }
uint64_t testDelayedMs() { return world.delayedMs; }
uint32_t testWaitCalls() { return world.waitCalls; }
void testSetOversleepUs(uint32_t us) { world.oversleepUs = us; }
void testStallDelay(uint32_t call, uint32_t stallMs) {
  world.stallCall = call;
  world.stallMs = stallMs;
}
void testSetClock(const LocalDateTime& when, uint32_t calendarSeconds) {
  world.when = when;
  world.calendar = calendarSeconds;
}

void testKey(uint16_t keyWord, uint32_t atTick) { world.keys.push_back({keyWord, atTick}); }
void testKeys(const char* text, uint32_t atTick) {
  for (const char* p = text; *p; ++p) testKey(static_cast<uint8_t>(*p), atTick);
}
size_t testKeysPending() { return world.keys.size(); }

void testLineArrive(const void* bytes, size_t count, uint32_t atTick) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) world.line.push_back({b[i], atTick});
}
void testLineArrive(const char* text, uint32_t atTick) { testLineArrive(text, std::strlen(text), atTick); }
void testLineRefuseOpen(bool refuse) { world.refuseOpen = refuse; }
void testLineDropCarrierAfter(size_t bytesSent) { world.dropAfter = bytesSent; }
void testLineDropCarrierAt(uint32_t tick) {
  world.dropAtSet = true;
  world.dropAt = tick;
}
void testLineOnStdout(bool onStdout) { world.onStdout = onStdout; }
const std::string& testLineSent() { return world.sent; }
uint64_t testCarrierLostMicros() {
  uint64_t at = world.lostAfterMicros;
  if (world.dropAtSet && microsOfTick(world.dropAt) < at) at = microsOfTick(world.dropAt);
  return at;
}
uint64_t testCarrierNoticedMicros() { return world.noticedMicros; }
void testSetWaitHook(void (*hook)()) { world.waitHook = hook; }
void testLineClearSent() { world.sent.clear(); }
bool testLineIsOpen() { return world.lineOpen; }
const char* testLineName() { return world.lineName.c_str(); }
size_t testLinePending() { return world.line.size(); }
const std::string& testStdout() { return world.out; }
const std::string& testStderr() { return world.err; }
void testSetProgramPath(const char* path) { world.programPath = path; }

// Clock.
uint32_t biosTicks() { return nowTicks(); }
uint32_t millisecondClock() { return static_cast<uint32_t>(world.micros / 1000); }
// No descriptors here: the extras never come.
void delayMs(int ms, WaitExtras* extras) {
  if (extras) extras->came = false;
  if (world.waitHook) world.waitHook();
  if (ms <= 0) return;
  const uint64_t start = world.micros;
  world.delayedMs += ms;
  world.micros += uint64_t(ms) * 1000 + world.oversleepUs;
  if (++world.delayCalls == world.stallCall) world.micros += uint64_t(world.stallMs) * 1000;
  // A hang-up or a signal during the pause ends it there, as they wake the real one.
  uint64_t cuts[2] = {UINT64_MAX, UINT64_MAX};
  if (world.lineOpen && world.dropAtSet) cuts[0] = microsOfTick(world.dropAt);
  if (world.signalStatus) cuts[1] = microsOfTick(world.signalAt);
  for (uint64_t at : cuts)
    if (at > start && at < world.micros) world.micros = at;
}
int hourOfDay() { return world.when.hour; }
uint32_t calendarSeconds() { return world.calendar; }
LocalDateTime localDateTime() { return world.when; }

// Keyboard.
bool consoleKeyWaiting() { return world.pendingScan >= 0 || (!world.keys.empty() && due(world.keys.front().atTick)); }
uint16_t consolePeekKey() {
  if (world.pendingScan >= 0) return static_cast<uint16_t>(world.pendingScan << 8);
  if (world.keys.empty()) return 0;
  return world.keys.front().word;
}
uint16_t consoleReadKey() {
  if (world.pendingScan >= 0) {
    uint16_t scan = static_cast<uint16_t>(world.pendingScan);
    world.pendingScan = -1;
    return scan;
  }
  // A read with nothing waiting would block on the PC; here time runs on to the next key.
  if (world.keys.empty()) return 0;
  ScriptedKey k = world.keys.front();
  world.keys.pop_front();
  if (!due(k.atTick)) world.micros = microsOfTick(k.atTick);
  uint8_t ch = k.word & 0xFF;
  if (ch == 0) {
    world.pendingScan = k.word >> 8;
    return 0;
  }
  return ch;
}
void stdoutWrite(const char* bytes, size_t count) { world.out.append(bytes, count); }
void stderrWrite(const char* bytes, size_t count) { world.err.append(bytes, count); }
// Printable ASCII as itself; any other byte as its number, so that tests see what was shown.
const char* sysopGlyph(uint8_t byte) {
  static char glyph[8];
  if (byte >= 0x20 && byte < 0x7F) std::snprintf(glyph, sizeof glyph, "%c", byte);
  else std::snprintf(glyph, sizeof glyph, "<%02X>", byte);
  return glyph;
}
void consoleFeedKeys(const uint16_t* keys, int n) {
  for (int i = 0; i < n; ++i) world.keys.push_back({keys[i], nowTicks()});
}
void consoleRefresh() {}

// Line.
const char* lineDeviceOpenFailure() { return "refused by the test"; }
bool lineDeviceOpen(const char* name) {
  world.lineName = name ? name : "";
  if (world.refuseOpen) return false;
  world.lineOpen = true;
  if (world.dropAfter == 0) world.lostAfterMicros = world.micros;
  return true;
}
void lineDeviceClose() { world.lineOpen = false; }
bool lineDeviceWrite(uint8_t b) {
  if (!carrier()) return true;
  world.sent.push_back(static_cast<char>(b));
  if (world.sent.size() == world.dropAfter) world.lostAfterMicros = world.micros;
  return true;
}
bool lineDeviceFlush() { return true; }  // a byte counts as sent when it is written
void lineDeviceHangUp() { world.hungUp = true; }
bool lineDeviceCarrier() {
  bool present = carrier();
  if (!present && world.lineOpen && world.noticedMicros == UINT64_MAX)
    world.noticedMicros = world.micros;
  return present;
}
int lineDevicePeek() {
  if (!world.lineOpen || world.line.empty() || !due(world.line.front().atTick)) return -1;
  return world.line.front().byte;
}
int lineDeviceRead() {
  int b = lineDevicePeek();
  if (b >= 0) world.line.pop_front();
  return b;
}
int lineDeviceFd() { return world.lineOpen ? 1000 : -1; }
bool lineDeviceUsesStdout() { return world.lineOpen && world.onStdout; }

// Waiting: virtual time jumps to the next scripted event or the deadline.
bool waitLineRoom(uint32_t, WaitExtras* extras) {
  if (extras) extras->came = false;
  return true;  // the scripted line always takes its bytes
}

void waitForInput(uint32_t untilTick, bool watchLine, WaitExtras* extras) {
  if (extras) extras->came = false;
  if (world.waitHook) world.waitHook();
  ++world.waitCalls;
  if (consoleKeyWaiting()) return;
  if (watchLine && world.lineOpen && (lineDevicePeek() >= 0 || !carrier())) return;
  uint64_t target = world.micros;
  if (static_cast<int32_t>(untilTick - nowTicks()) > 0) target = microsOfTick(untilTick);
  if (!world.keys.empty()) {
    uint64_t k = microsOfTick(world.keys.front().atTick);
    if (k < target) target = k;
  }
  if (world.signalStatus) {
    uint64_t s = microsOfTick(world.signalAt);
    if (s < target) target = s;
  }
  if (watchLine && world.lineOpen) {
    if (!world.line.empty()) {
      uint64_t l = microsOfTick(world.line.front().atTick);
      if (l < target) target = l;
    }
    if (world.dropAtSet) {
      uint64_t d = microsOfTick(world.dropAt);
      if (d < target) target = d;
    }
  }
  if (target > world.micros) world.micros = target;
}

// Process.
void platformExit(int status) { throw TestExit{status}; }
void replaceProcess(const char*, char* const*) { errno = ENOSYS; }
void releasePages(void* start, size_t size) {
  // As the real platform's: the whole 4 kB pages inside read as zero, nothing else changes.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(start) + 4095) / 4096 * 4096;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(start) + size) / 4096 * 4096;
  if (to > from) std::memset(reinterpret_cast<void*>(from), 0, to - from);
}
int platformExitStatus() { return -1; }  // a test ends by TestExit, never at the exit
void programPath(const char*, char* out, int outSize) {
  std::strncpy(out, world.programPath.c_str(), outSize - 1);
  out[outSize - 1] = 0;
}

// The test console has no terminal to take.
void consoleAttachTerminal() {}
void consoleDetachTerminal() {}
int consoleInputFd() { return -1; }

// Signals.
void testSignalEnd(int status, uint32_t atTick) {
  world.signalStatus = status;
  world.signalAt = atTick;
}
void signalsInstall() {}
int signalEndStatus() { return world.signalStatus && due(world.signalAt) ? world.signalStatus : 0; }
