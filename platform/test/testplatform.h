// Control of the test platform: a virtual clock, scripted console keys and a scripted line,
// the in-memory screen, and process exits that a test can catch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/clock.h"

// Thrown by platformExit on the test platform.
struct TestExit {
  int status;
};

// Everything back to its start: clock at tick 0, no keys, no line, blank screen, no output.
void testReset();

// Virtual clock. delayMs and waitForInput move it; nothing else does.
void testSetTicks(uint32_t ticks);     // to the first moment of that tick
void testAdvanceTicks(uint32_t ticks);
void testAdvanceMs(uint32_t ms);
uint64_t testMicros();                 // virtual time since the reset
uint64_t testDelayedMs();              // total of all delayMs calls since the reset
uint32_t testWaitCalls();              // waitForInput calls since the reset
// A real wake-up comes late: every delayMs takes this much longer than asked, and the
// call-th delayMs since the reset (from 1) comes back stallMs late, as when the door was held up.
void testSetOversleepUs(uint32_t us);
void testStallDelay(uint32_t call, uint32_t stallMs);
void testSetClock(const LocalDateTime& when, uint32_t calendarSeconds);  // hour, date, seconds

// Console keys, each waiting from the given tick on. A key word: scan code high, char low.
void testKey(uint16_t keyWord, uint32_t atTick = 0);
void testKeys(const char* text, uint32_t atTick = 0);  // one key per character, scan code 0
size_t testKeysPending();

// The scripted line. Bytes arrive from the given tick on.
void testLineArrive(const void* bytes, size_t count, uint32_t atTick = 0);
void testLineArrive(const char* text, uint32_t atTick = 0);
void testLineRefuseOpen(bool refuse);           // lineDeviceOpen fails
void testLineDropCarrierAfter(size_t bytesSent); // carrier gone once that many bytes were sent
void testLineDropCarrierAt(uint32_t tick);       // carrier gone from that tick on
void testLineOnStdout(bool onStdout);
const std::string& testLineSent();   // every byte written to the line
// Virtual time when the carrier went (the byte count reached or the tick come), and when the
// door first asked for it and heard it was gone; UINT64_MAX for what has not happened.
uint64_t testCarrierLostMicros();
uint64_t testCarrierNoticedMicros();
// Runs hook at the start of every delayMs and waitForInput, where the real platform draws the
// sysop's terminal; nullptr (also after testReset) for none.
void testSetWaitHook(void (*hook)());
void testLineClearSent();
bool testLineIsOpen();
const char* testLineName();          // the name the door opened the line with
size_t testLinePending();            // bytes arrived or scheduled and not yet read

// A signal asking the door to end with the status (3 a hang-up, 143 SIGTERM), from the tick on.
void testSignalEnd(int status, uint32_t atTick = 0);

// What went to the program's standard output.
const std::string& testStdout();
const std::string& testStderr();    // what the door told the sysop on standard error

// The program path that programPath reports.
void testSetProgramPath(const char* path);
