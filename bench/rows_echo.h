// Echo over TCP and a pty, and the peak resident size of the same chats: the door and the
// C echo at the same time, each on its own line.
#pragma once
#include <thread>

#include "bench/table.h"

namespace bench {


// Letters that close no escape sequence the door sends (m, s, u, h, l), so that a letter
// seen on the line is the echo.
constexpr char kLetters[] = "abcdefgijknopqrtvwxyz";
constexpr int kGapUs = 1000;

struct Echo {
  std::vector<double> us;
  int lost = 0;
};

// Reads fd until the byte c has come (true), or nothing came for 2 s or the end (false).
inline bool readUntil(int fd, char c) {
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    if (std::memchr(buf, c, static_cast<size_t>(n))) return true;
  }
}

// Every perLine letters an Enter completes the line; the bot's answer is drained before the
// next letter.
inline Echo echoLatencies(int fd, int samples, int perLine) {
  Echo e;
  char buf[8192];
  for (int i = 0; i < samples; ++i) {
    char c = kLetters[i % (sizeof kLetters - 1)];
    int64_t start = nowNs();
    if (write(fd, &c, 1) != 1) break;
    if (!readUntil(fd, c)) {
      ++e.lost;
      if (e.lost > 3) break;
      continue;
    }
    e.us.push_back((nowNs() - start) / 1e3);
    for (;;) {  // the rest of this echo, if it came in parts
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) != 1 || read(fd, buf, sizeof buf) <= 0) break;
    }
    if ((i + 1) % perLine == 0) {
      if (write(fd, "\r", 1) != 1) break;
      drainQuiet(fd, 150, 5000);
    } else {
      sleepUs(kGapUs);
    }
  }
  return e;
}

inline std::string latencyText(const Echo& e) {
  std::string s = format("%.3f ms (p50 %.3f)", percentile(e.us, 0.99) / 1e3, median(e.us) / 1e3);
  if (e.lost) s += format(", %d lost", e.lost);
  return s;
}

constexpr int kEchoSamples = 1000;
constexpr int kLettersPerLine = 50;

struct ChatRun {
  Echo echo;
  long peakKb = 0;
};

// The door's directory with its dynamically linked twin in place of the static program, to
// show what the link costs; empty when the build has no twin.
inline fs::path makeTwinDir() {
  fs::path twin = binDir / "dynamic" / "zOLVARA";
  if (!fs::exists(twin)) return {};
  fs::path dir = makeDoorDir(binDir, chatConfig());
  copyFile(twin, dir / "zOLVARA");
  return dir;
}

// The door (or the reference) on a fresh line, up to its chat screen, then the echo run; the
// peak resident size is read before it is stopped.
inline ChatRun chatOnTcp(bool door, bool twin = false) {
  Listener l = listenLoopback();
  fs::path dir = twin ? makeTwinDir() : door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  if (twin && dir.empty()) return {};
  Child c = door ? startOnTcp(l, doorArgs(l), dir) : startOnTcp(l, echoArgs(l));
  ChatRun r;
  if (c.line >= 0) {
    drainQuiet(c.line, 400, 10000);
    r.echo = echoLatencies(c.line, kEchoSamples, kLettersPerLine);
    r.peakKb = procStatus(c.pid, "VmHWM");
  } else {
    std::fprintf(stderr, "  %s never connected\n", door ? "the door" : "the C echo");
  }
  pid_t pid = c.pid;
  int status = (c.line >= 0 ? close(c.line) : 0, stop(pid));
  c = Child{};
  if (r.echo.us.empty())
    std::fprintf(stderr, "  %s echoed nothing: %s %d\n", door ? "the door" : "the C echo",
                 WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL ? "signal" : "exit status",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  close(l.fd);
  if (door) fs::remove_all(dir);
  return r;
}

inline ChatRun chatOnPty(bool door) {
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  Child c = door ? startOnPty({"./zOLVARA", "--line=stdio", "DORINFO1.DEF"}, dir)
                 : startOnPty({ref("ref_echo"), "stdio"});
  ChatRun r;
  size_t screen = drainQuiet(c.line, 400, 10000);
  r.echo = echoLatencies(c.line, kEchoSamples, kLettersPerLine);
  r.peakKb = procStatus(c.pid, "VmHWM");
  pid_t pid = c.pid;
  close(c.line);
  int status = stop(pid);
  c = Child{};
  if (r.echo.us.empty())
    std::fprintf(stderr, "  %s on a pty echoed nothing after %zu bytes: %s %d\n",
                 door ? "the door" : "the C echo", screen,
                 WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL ? "signal" : "exit status",
                 WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  if (door) fs::remove_all(dir);
  return r;
}

inline void echoRows() {
  std::fprintf(stderr, "echo over TCP and a pty...\n");
  // Door and reference at the same time, each on its own line: both meet the same load.
  ChatRun doorTcp, refTcp, doorPty, refPty;
  std::thread reference([&] { refTcp = chatOnTcp(false); });
  doorTcp = chatOnTcp(true);
  reference.join();
  reference = std::thread([&] { refPty = chatOnPty(false); });
  doorPty = chatOnPty(true);
  reference.join();
  double tcp = percentile(doorTcp.echo.us, 0.99) / percentile(refTcp.echo.us, 0.99);
  row("echo of a caller byte over TCP, p99", latencyText(doorTcp.echo),
      "C echo with poll(): " + latencyText(refTcp.echo), format("%.2f×", tcp), "≤ 1.5×",
      tcp <= 1.5 && doorTcp.echo.lost == 0);
  double pty = percentile(doorPty.echo.us, 0.99) / percentile(refPty.echo.us, 0.99);
  row("echo over a pty (stdio line), p99", latencyText(doorPty.echo),
      "C echo on a pty: " + latencyText(refPty.echo), format("%.2f×", pty), "≤ 1.5×",
      pty <= 1.5 && doorPty.echo.lost == 0);
  long peak = std::max(doorTcp.peakKb, doorPty.peakKb);
  long refPeak = std::max(refTcp.peakKb, refPty.peakKb);
  row("peak resident memory during a chat (VmHWM)", format("%.2f MB", peak / 1024.0),
      format("C echo: %.2f MB", refPeak / 1024.0), format("%.2f×", double(peak) / refPeak),
      "≤ 1.4 MB", peak > 0 && peak <= 1.4 * 1024);
  ChatRun twin = chatOnTcp(true, true);
  if (twin.peakKb > 0)
    row("peak resident memory, the door linked dynamically (TCP)", format("%.2f MB", twin.peakKb / 1024.0),
        format("C echo: %.2f MB", refTcp.peakKb / 1024.0), format("%.2f×", double(twin.peakKb) / refTcp.peakKb),
        "—", true);
}

}  // namespace bench
