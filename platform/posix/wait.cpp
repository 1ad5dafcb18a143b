// Blocking in poll() until the line or the sysop's keyboard has something, or the tick comes:
// the door's polling loops stay cheap without ever spinning.
#include "platform/wait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "console/server.h"
#include "platform/posix/posixconsole.h"
#include "platform/posix/posixline.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {
struct LineLoss {
  bool reported;  // the hang-up of the open line already ended a wait
};
LineLoss lineLoss;

// DCD shows only when asked: a serial line is looked at this often while the door waits.
constexpr int kCarrierCheckMs = 250;

bool serialLine(int lineFd) { return lineFd >= 0 && lineDeviceIsTerminal(); }
}  // namespace

void waitForInput(uint32_t untilTick, bool watchLine) {
  consoleRefresh();
  lineDeviceFlush();  // what the door sent leaves before it waits
  // A hang-up or a request to end: nothing is worth waiting for.
  if (signalEndStatus()) return;
  // Input already taken in (decoded keys, a byte the line holds) never shows on a descriptor.
  if (consoleKeyWaiting()) return;
  int lineFd = watchLine ? lineDeviceFd() : -1;
  if (lineFd >= 0 && lineDeviceHolding()) return;
  // A line whose carrier is gone would report its hang-up at once forever: the hang-up ends
  // one wait, after that the line is not watched, so that a loop that goes on waiting sleeps.
  if (lineFd >= 0) {
    bool up = lineDeviceCarrier();
    bool justLost = !up && !lineLoss.reported;
    lineLoss.reported = !up;
    if (justLost) return;
    if (!up) lineFd = -1;
  }

  uint64_t nowNs = monotonicNs();
  uint64_t nowTick = ticksAtNs(nowNs);
  int32_t ahead = static_cast<int32_t>(untilTick - static_cast<uint32_t>(nowTick));
  if (ahead <= 0) return;
  uint64_t waitNs = nsAtTick(nowTick + static_cast<uint64_t>(ahead)) - nowNs;
  // Rounded up: waking before the tick would only bring the caller straight back.
  uint64_t waitMs = (waitNs + 999999) / 1000000;
  if (waitMs > 86400000u) waitMs = 86400000u;
  int timeoutMs = static_cast<int>(waitMs);
  // A lone ESC at the keyboard has to be settled when its wait runs out.
  int escMs = keyboardTimeoutMs();
  if (escMs >= 0 && escMs < timeoutMs) timeoutMs = escMs;
  // A line left unwatched (a byte waits there on purpose) is still watched for its hang-up
  // alone: a caller who hangs up then is gone at once, not at the door's next byte out.
  int hangUpFd = watchLine ? -1 : lineDeviceFd();
  if (hangUpFd >= 0 && !lineDeviceCarrier()) hangUpFd = -1;
  if (timeoutMs > kCarrierCheckMs && serialLine(lineFd >= 0 ? lineFd : hangUpFd))
    timeoutMs = kCarrierCheckMs;

  pollfd fds[3 + kConsolePollMax];
  int count = 0;
  int keyFd = consoleInputFd();
  if (lineFd >= 0) fds[count++] = {lineFd, POLLIN, 0};
  else if (hangUpFd >= 0) fds[count++] = {hangUpFd, POLLRDHUP, 0};
  if (keyFd >= 0) fds[count++] = {keyFd, POLLIN, 0};
  // Written by every handled signal: one that comes just before poll() still ends the wait.
  int wakeFd = signalWakeFd();
  if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
  const int served = count;  // the console sockets follow
  count += consoleServerPollFds(fds + count, kConsolePollMax);
  if (count == 0) {
    timespec ts{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    nanosleep(&ts, nullptr);  // interrupted by a signal: back to the caller, who looks again
    return;
  }
  if (poll(fds, static_cast<nfds_t>(count), timeoutMs) <= 0) return;
  // Takes in what woke us, so that a hang-up counts at once and ends this one wait only.
  if (lineFd >= 0 && fds[0].revents && lineDevicePeek() == -1) lineLoss.reported = !lineDeviceCarrier();
  if (hangUpFd >= 0 && (fds[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL))) lineDeviceHangUp();
  uint16_t keys[kConsoleKeysPerWait];
  keyboardFeed(keys, consoleServerHandle(fds + served, count - served, keys, kConsoleKeysPerWait));
  // A terminal that hung up would report itself at once forever: stop watching it.
  for (int i = 0; i < count; ++i)
    if (fds[i].fd == keyFd && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))) terminalInputLost();
  if (wakeFd >= 0 && fds[served - 1].revents) signalWakeDrain();
}
