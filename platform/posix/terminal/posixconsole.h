// What the pieces of the real platform's console tell each other; not for the door.
#pragma once
#include <cstdint>

// terminal.cpp
bool terminalAttached();
int terminalInputFd();           // -1 when detached or the terminal's input is gone
void terminalInputLost();        // the sysop's terminal hung up or failed: stop reading it
void consoleRefreshIfDue(uint64_t nowNs);  // a refresh when the last is a while ago (a flood)
// Run inside signal handlers: async-signal-safe.
// Standard input and output are both a terminal, the one the door can take as the sysop's;
// looked at once, since they stay what they are for the run.
bool terminalOnStandardIo();
void terminalGiveBack();         // the terminal as it was; nothing when it is not held
void terminalOnStop(int sig);    // SIGTSTP, SIGTTIN, SIGTTOU: given back, then stopped
void terminalOnContinue(int sig);
void terminalOnResize(int sig);

// signals.cpp
int signalWakeFd();              // readable after a handled signal; -1 before signalsInstall
void signalWakeDrain();

// keyboard.cpp
void keyboardReset();            // empties the queue and the decoder
void keyboardPump();             // reads what the terminal sent and decodes it
void keyboardReadable();         // the wait saw the terminal readable: the next pump reads
int keyboardTimeoutMs();         // ms until a pending ESC must be settled, -1 when none
bool keyboardHasKey();           // a decoded key waits (no reading)

// stdout.cpp
void heldOutputFlush(int fd);    // what stdoutWrite kept while the terminal was raw

// clock.cpp
uint64_t monotonicNs();          // since the first use of the clock
uint64_t ticksAtNs(uint64_t ns); // the BIOS tick count at that moment
uint64_t nsAtTick(uint64_t tick); // the first moment of that tick
