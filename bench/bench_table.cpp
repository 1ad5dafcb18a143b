// Every figure of the door that the host or the caller notices, each measured side by side
// with a reference process in the same run, printed as one markdown table with ratios.
// bench/run.sh builds everything and starts it:
//
//   bench_table BIN_DIR REF_DIR [GROUP...]
//     BIN_DIR holds zOLVARA, kwcomp and the sample database; REF_DIR the reference programs and
//     the bench's allocation counter; GROUPs pick rows (echo, syscalls, allocations, typing,
//     pacing, startup, idle, paging, kwcomp), all by default
//
// The door runs as its own process on a loopback TCP connection or a pty, headless (no
// console); pacing and typing run in this process on the real platform. Loopback only; every
// loop is bounded, and every child dies with the bench.
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <map>
#include <thread>

#include "bench/doorprocess.h"
#include "bench/largest_script.h"
#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/session.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"

using namespace bench;

namespace {

fs::path binDir, refDir;

std::string ref(const char* name) { return (refDir / name).string(); }

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
  char text[512];
  va_list args;
  va_start(args, f);
  std::vsnprintf(text, sizeof text, f, args);
  va_end(args);
  return text;
}

struct Row {
  std::string figure, door, reference, ratio, goal, met;
};
std::vector<Row> rows;

void row(const std::string& figure, const std::string& door, const std::string& reference,
         const std::string& ratio, const std::string& goal, bool met) {
  rows.push_back({figure, door, reference, ratio, goal, goal == "—" ? "—" : met ? "yes" : "**no**"});
  std::fprintf(stderr, "  %s: %s | %s | %s\n", figure.c_str(), door.c_str(), reference.c_str(),
               ratio.c_str());
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(p * v.size()));
  return v[i == 0 ? 0 : i - 1];
}

double median(const std::vector<double>& v) { return percentile(v, 0.5); }

std::vector<std::string> doorArgs(const Listener& l) {
  return {"./zOLVARA", "--line=tcp:127.0.0.1:" + std::to_string(l.port), "DORINFO1.DEF"};
}

std::vector<std::string> echoArgs(const Listener& l) {
  return {ref("ref_echo"), "tcp", "127.0.0.1", std::to_string(l.port)};
}

// ---- Echo: one letter at a time, each after a short gap, timed until it comes back --------

// Letters that close no escape sequence the door sends (m, s, u, h, l), so that a letter
// seen on the line is the echo.
constexpr char kLetters[] = "abcdefgijknopqrtvwxyz";
constexpr int kGapUs = 1000;

struct Echo {
  std::vector<double> us;
  int lost = 0;
};

// Every perLine letters an Enter completes the line; the bot's answer is drained before the
// next letter.
Echo echoLatencies(int fd, int samples, int perLine) {
  Echo e;
  char buf[8192];
  for (int i = 0; i < samples; ++i) {
    char c = kLetters[i % (sizeof kLetters - 1)];
    int64_t start = nowNs();
    if (write(fd, &c, 1) != 1) break;
    bool seen = false;
    while (!seen) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      seen = std::memchr(buf, c, static_cast<size_t>(n)) != nullptr;
    }
    if (!seen) {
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

std::string latencyText(const Echo& e) {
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
fs::path makeTwinDir() {
  fs::path twin = binDir / "dynamic" / "zOLVARA";
  if (!fs::exists(twin)) return {};
  fs::path dir = makeDoorDir(binDir, chatConfig());
  copyFile(twin, dir / "zOLVARA");
  return dir;
}

// The door (or the reference) on a fresh line, up to its chat screen, then the echo run; the
// peak resident size is read before it is stopped.
ChatRun chatOnTcp(bool door, bool twin = false) {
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

ChatRun chatOnPty(bool door) {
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

void echoRows() {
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

// ---- System calls per echoed byte, and opens of the configuration, under strace ----------

struct Trace {
  long inWindow = 0;
  long configOpens = 0;
  std::map<std::string, long> byName;
};

Trace readTrace(const fs::path& file, double from, double to) {
  Trace t;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    long pid;
    double when;
    if (!(s >> pid >> when)) continue;
    std::string rest;
    std::getline(s, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.empty() || rest[0] == '<' || rest[0] == '-' || rest[0] == '+') continue;
    std::string name = rest.substr(0, rest.find('('));
    if (name.compare(0, 4, "open") == 0) {
      std::string lower = rest;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
      if (lower.find("zolvara.cfg") != std::string::npos) ++t.configOpens;
    }
    if (when < from || when > to) continue;
    ++t.inWindow;
    ++t.byName[name];
  }
  return t;
}

constexpr int kTracedLetters = 200;

struct Traced {
  Trace trace;
  int echoed = 0;
};

Traced traced(bool door) {
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  std::string file = "/tmp/zolvara-bench-trace-" + std::to_string(getpid()) + (door ? "-door" : "-ref");
  std::vector<std::string> args = {"strace", "-f", "-ttt", "-o", file};
  for (const std::string& a : door ? doorArgs(l) : echoArgs(l)) args.push_back(a);
  Child c = startOnTcp(l, args, dir);
  Traced r;
  if (c.line >= 0) {
    drainQuiet(c.line, 600, 15000);
    double from = nowNs(CLOCK_REALTIME) / 1e9;
    Echo e = echoLatencies(c.line, kTracedLetters, kTracedLetters + 1);
    double to = nowNs(CLOCK_REALTIME) / 1e9;
    close(c.line);
    c.line = -1;
    for (int i = 0; i < 30; ++i, sleepMs(100)) {
      if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
        c.pid = -1;
        break;
      }
    }
    r.trace = readTrace(file, from, to);
    r.echoed = static_cast<int>(e.us.size());
  }
  stop(c.pid);
  close(l.fd);
  fs::remove(file);
  if (door) fs::remove_all(dir);
  return r;
}

std::string topCalls(const Traced& t) {
  std::vector<std::pair<long, std::string>> v;
  for (auto& [name, n] : t.trace.byName) v.push_back({n, name});
  std::sort(v.rbegin(), v.rend());
  std::string s;
  for (size_t i = 0; i < v.size() && i < 3; ++i)
    s += format("%s%.2f %s", i ? ", " : "", double(v[i].first) / t.echoed, v[i].second.c_str());
  return s;
}

void syscallRows() {
  if (std::system("strace -V > /dev/null 2>&1") != 0) {
    row("system calls per echoed byte", "strace not installed", "", "", "≤ 4", false);
    return;
  }
  std::fprintf(stderr, "system calls under strace...\n");
  Traced door = traced(true), reference = traced(false);
  if (door.echoed == 0 || reference.echoed == 0) {
    row("system calls per echoed byte", "no echo under strace", "", "", "≤ 4", false);
    return;
  }
  double d = double(door.trace.inWindow) / door.echoed;
  double r = double(reference.trace.inWindow) / reference.echoed;
  row("system calls per echoed byte (TCP)", format("%.2f (%s)", d, topCalls(door).c_str()),
      format("C echo: %.2f (%s)", r, topCalls(reference).c_str()), format("%.2f×", d / r), "≤ 4",
      d <= 4);
  row("opens of zOLVARA.cfg in a run", format("%ld", door.trace.configOpens), "read once: 1",
      format("%ld×", door.trace.configOpens), "1", door.trace.configOpens == 1);
}

// ---- Heap allocations once the chat screen is up -----------------------------------------

// Two counters, each preloaded into the door's dynamically linked twin: the bench's own
// (REF_DIR/alloccount.so) is read while the door runs, so it counts exactly from the chat
// screen to the last answer; the project's (lib/liballoccount.so) counts from the door's first
// wait to its exit and writes the count then.
constexpr int kAnsweredLines = 10;

uint64_t liveAllocations(const fs::path& counter) {
  uint64_t counts[2] = {0, 0};  // allocations, frees
  std::ifstream in(counter, std::ios::binary);
  in.read(reinterpret_cast<char*>(counts), sizeof counts);
  return counts[0];
}

struct Allocs {
  double perLine = -1;  // live counter: per answered line, chat screen up
  long afterWait = -1;  // project counter: first wait to exit
};

Allocs countAllocations(bool door, bool live) {
  fs::path counterLib = live ? fs::path(ref("alloccount.so")) : binDir / ".." / "lib" / "liballoccount.so";
  Allocs a;
  if (!fs::exists(counterLib)) return a;
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  fs::path program = binDir / "dynamic" / "zOLVARA";
  if (door && fs::exists(program)) copyFile(program, dir / "zOLVARA");
  fs::path counter = "/tmp/zolvara-bench-allocs-" + std::to_string(getpid()) + (door ? "-door" : "-ref");
  fs::remove(counter);
  std::vector<std::string> env = {
      (live ? "ALLOC_COUNT_FILE=" : "ZOLVARA_ALLOC_COUNT=") + counter.string(),
      "LD_PRELOAD=" + fs::canonical(counterLib).string()};
  Child c = startOnTcp(l, door ? doorArgs(l) : echoArgs(l), dir, env);
  if (c.line >= 0) {
    drainQuiet(c.line, 400, 10000);
    uint64_t before = live ? liveAllocations(counter) : 0;
    for (int i = 0; i < kAnsweredLines; ++i) {
      const char text[] = "hello, how are you today?\r";
      if (write(c.line, text, sizeof text - 1) < 0) break;
      drainQuiet(c.line, 200, 5000);
    }
    if (live) {
      a.perLine = double(liveAllocations(counter) - before) / kAnsweredLines;
    } else {
      // ESC alone ends the chat; the echo ends when its line closes.
      if (door && write(c.line, "\x1b", 1) == 1) drainQuiet(c.line, 1500, 10000);
      close(c.line);
      c.line = -1;
      for (int i = 0; i < 50; ++i, sleepMs(100)) {
        if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) {
          c.pid = -1;
          break;
        }
      }
      std::ifstream in(counter);
      if (!(in >> a.afterWait)) a.afterWait = -1;
    }
  }
  stop(c);
  close(l.fd);
  fs::remove(counter);
  if (door) fs::remove_all(dir);
  return a;
}

void allocationRows() {
  std::fprintf(stderr, "heap allocations...\n");
  Allocs door = countAllocations(true, true), reference = countAllocations(false, true);
  row("heap allocations per answered line, chat screen up (10 lines)",
      door.perLine < 0 ? std::string("not counted") : format("%.1f", door.perLine),
      format("C echo: %.1f", reference.perLine), door.perLine == 0 ? "=" : "—", "0",
      door.perLine == 0);
  door = countAllocations(true, false);
  reference = countAllocations(false, false);
  if (door.afterWait >= 0 || reference.afterWait >= 0)
    row("heap allocations from the first wait to the exit (same chat, farewell, exit)",
        door.afterWait < 0 ? std::string("not counted") : format("%ld", door.afterWait),
        format("C echo: %ld", reference.afterWait), door.afterWait == 0 ? "=" : "—", "0",
        door.afterWait == 0);
}

// ---- Start-up -----------------------------------------------------------------------------

constexpr int kStarts = 20;

void startUpRows() {
  std::fprintf(stderr, "start-up...\n");
  Listener l = listenLoopback();
  fs::path dir = makeDoorDir(binDir, chatConfig()), twinDir = makeTwinDir();
  std::vector<double> door, twin, trueMs;
  for (int i = 0; i < kStarts; ++i) {
    for (const fs::path& d : {dir, twinDir}) {
      if (d.empty()) continue;
      int64_t start = nowNs();
      Child c = startOnTcp(l, doorArgs(l), d);
      pollfd p{c.line, POLLIN, 0};
      if (c.line >= 0 && poll(&p, 1, 5000) == 1) (d == dir ? door : twin).push_back((nowNs() - start) / 1e6);
      stop(c);
    }

    Exec truth{{"/bin/true"}, {}, {}};
    int64_t start = nowNs();
    pid_t t = fork();
    if (t == 0) execChild(truth);
    waitpid(t, nullptr, 0);
    trueMs.push_back((nowNs() - start) / 1e6);
  }
  close(l.fd);
  fs::remove_all(dir);
  double d = median(door), t = median(trueMs);
  row("exec to first byte on the line (TCP), median of 20", format("%.2f ms", d),
      format("exec of /bin/true to its exit: %.2f ms", t), format("%.2f×", d / t), "≤ 1.3×",
      door.size() == kStarts && d / t <= 1.3);
  if (twinDir.empty()) return;
  fs::remove_all(twinDir);
  double w = median(twin);
  row("exec to first byte, the door linked dynamically", format("%.2f ms", w),
      format("exec of /bin/true to its exit: %.2f ms", t), format("%.2f×", w / t), "—", true);
}

// ---- Idle doors and paging: what the host pays while nothing happens ----------------------

constexpr int kIdleMs = 3000;

struct Load {
  double cpuMsPerS = 0;
  double wakeupsPerS = 0;
};

Load between(const SchedSample& a, const SchedSample& b, double seconds) {
  return {(b.cpuNs - a.cpuNs) / 1e6 / seconds, (b.switches - a.switches) / seconds};
}

std::string loadText(const Load& l) {
  return format("%.3f ms/s CPU, %.1f wake-ups/s", l.cpuMsPerS, l.wakeupsPerS);
}

// n idle doors in the chat, measured over the same stretch as a process blocked in poll()
// and a busy poll loop, each on a silent line of its own.
void idleRow(int n) {
  std::fprintf(stderr, "%d idle door(s)...\n", n);
  Listener l = listenLoopback();
  fs::path dir = makeDoorDir(binDir, chatConfig());
  std::vector<Child> doors;
  for (int i = 0; i < n; ++i) doors.push_back(startOnTcp(l, doorArgs(l), dir));
  for (Child& c : doors)
    if (c.line >= 0) drainQuiet(c.line, 300, 10000);
  int silent[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, silent);
  pid_t blocked = startOnFd(silent[0], {ref("ref_blocked")});
  pid_t busy = startOnFd(silent[0], {ref("ref_busy")});
  sleepMs(300);

  std::vector<SchedSample> before;
  for (Child& c : doors) before.push_back(schedSample(c.pid));
  SchedSample blockedBefore = schedSample(blocked), busyBefore = schedSample(busy);
  int64_t start = nowNs();
  sleepMs(kIdleMs);
  double seconds = (nowNs() - start) / 1e9;
  Load sum;
  int counted = 0;
  for (size_t i = 0; i < doors.size(); ++i) {
    if (doors[i].line < 0) continue;
    Load one = between(before[i], schedSample(doors[i].pid), seconds);
    sum.cpuMsPerS += one.cpuMsPerS;
    sum.wakeupsPerS += one.wakeupsPerS;
    ++counted;
  }
  Load blockedLoad = between(blockedBefore, schedSample(blocked), seconds);
  Load busyLoad = between(busyBefore, schedSample(busy), seconds);
  for (Child& c : doors) stop(c);
  stop(blocked);
  stop(busy);
  close(silent[0]);
  close(silent[1]);
  close(l.fd);
  fs::remove_all(dir);

  Load each{counted ? sum.cpuMsPerS / counted : 0, counted ? sum.wakeupsPerS / counted : 0};
  bool met = counted == n && each.wakeupsPerS < 2 && each.cpuMsPerS < 1;
  row(n == 1 ? std::string("idle CPU and wake-ups, 1 door in the chat")
             : format("idle CPU and wake-ups, %d doors in the chat, each", n),
      loadText(each),
      "blocked in poll(): " + loadText(blockedLoad) + "; busy poll: " + loadText(busyLoad),
      format("%.5f× busy CPU", busyLoad.cpuMsPerS > 0 ? each.cpuMsPerS / busyLoad.cpuMsPerS : 0),
      "< 2 wake-ups/s each", met);
}

void pagingRow() {
  std::fprintf(stderr, "paging...\n");
  Listener l = listenLoopback();
  fs::path dir = makeDoorDir(binDir, "zOLVARAPageLength = 20\nzOLVARASaveLog = NO\n");
  Child c = startOnTcp(l, doorArgs(l), dir);
  const bool up = c.line >= 0;
  sleepMs(1200);
  SchedSample a = schedSample(c.pid);
  int64_t start = nowNs();
  sleepMs(kIdleMs);
  double seconds = (nowNs() - start) / 1e9;
  Load load = between(a, schedSample(c.pid), seconds);
  stop(c);
  close(l.fd);
  fs::remove_all(dir);
  const double steps = 1193182.0 / 65536.0 / 18.0;  // the bar's steps per second
  row("paging: wake-ups while the bar fills", loadText(load),
      format("bar steps: %.2f/s", steps), format("%.2f×", load.wakeupsPerS / steps),
      "≤ 2× the steps", up && load.wakeupsPerS <= 2 * steps);
}

// ---- Pacing and typing, in this process on the real platform ------------------------------

// The reference: the same count of steps against an absolute deadline, in its own process
// at the same time.
FILE* startDeadline(long steps, long stepUs) {
  std::string command = ref("ref_deadline") + " " + std::to_string(steps) + " " + std::to_string(stepUs);
  return popen(command.c_str(), "r");
}

double deadlineUs(FILE* p) {
  double us = 0;
  if (p && std::fscanf(p, "%lf", &us) != 1) us = 0;
  if (p) pclose(p);
  return us;
}

void localDoor() {
  resetSession();
  resetSettings();
  resetLine();
  resetOutput();
  resetChatWindows();
  localMode = true;
  session.termMode = 1;
}

double pacedSendUs(int16_t baud, int chars) {
  localDoor();
  emulateBaudRate = baud;
  int64_t start = nowNs();
  for (int i = 0; i < chars; ++i) sendChar(static_cast<uint8_t>(i % 70 == 69 ? '\n' : 'x'));
  double us = (nowNs() - start) / 1e3;
  resetOutput();
  return us;
}

std::string overText(double measured, double predicted) {
  return format("%+.3f %%", 100.0 * (measured / predicted - 1));
}

void pacingRows() {
  std::fprintf(stderr, "pacing...\n");
  struct Rate {
    int16_t baud;
    int chars;
  };
  for (Rate r : {Rate{300, 60}, Rate{2400, 500}, Rate{9600, 2000}}) {
    int delayMs = 1000 / (r.baud / 10);
    double predicted = 1000.0 * delayMs * r.chars;
    FILE* reference = startDeadline(r.chars, 1000L * delayMs);
    double door = pacedSendUs(r.baud, r.chars);
    double floor = deadlineUs(reference);
    row(format("pacing at EmulateBaudRate %d, local: %d chars of %d ms", r.baud, r.chars, delayMs),
        overText(door, predicted) + " over n × delay", "clock_nanosleep deadline: " + overText(floor, predicted),
        format("%.4f×", floor > 0 ? door / floor : 0), "—", true);
  }
}

// A reply of the given length, words of five letters; no line breaks, so every character
// is one pause, and typing errors are off (errorLevel 9) so that the count is exact.
double typedUs(int length, int16_t delayMs) {
  localDoor();
  settings.typingDelay = delayMs;
  settings.errorLevel = 9;
  for (int i = 0; i < length; ++i) answerBuffer[i] = (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
  answerBuffer[length] = 0;
  int64_t start = nowNs();
  typeReply();
  return (nowNs() - start) / 1e3;
}

void typingRows() {
  std::fprintf(stderr, "typing...\n");
  const int16_t delay = 5;
  for (int length : {119, 511}) {
    double predicted = 1000.0 * delay * length;
    int runs = length < 200 ? 5 : 1;
    std::vector<double> door, baud;
    FILE* reference = startDeadline(long(length) * runs, 1000L * delay);
    for (int i = 0; i < runs; ++i) door.push_back(typedUs(length, delay));
    for (int i = 0; i < runs; ++i) baud.push_back(pacedSendUs(2000, length));  // 5 ms a character
    double floor = deadlineUs(reference) / runs;
    double d = median(door), b = median(baud);
    double over = d / predicted - 1;
    row(format("typing a %d-character reply at zOLVARASpeed=5%s", length, runs > 1 ? ", median of 5" : ""),
        overText(d, predicted) + " over n × pause",
        "EmulateBaudRate 2000 pacing: " + overText(b, predicted) + "; deadline loop: " + overText(floor, predicted),
        format("%.4f×", d / b), "within 0.5 %", std::fabs(over) <= 0.005);
  }
}

// ---- kwcomp -------------------------------------------------------------------------------

double runMs(const std::vector<std::string>& argv, const fs::path& dir) {
  Exec e(argv, dir, {});
  int64_t start = nowNs();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    execChild(e);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = (nowNs() - start) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void kwcompRow() {
  std::fprintf(stderr, "kwcomp...\n");
  char pattern[] = "/tmp/zolvara-bench-kwcomp-XXXXXX";
  if (!mkdtemp(pattern)) return;
  fs::path dir = pattern;
  std::string script = largestScript();
  std::ofstream(dir / "zOLVARA.TXT", std::ios::binary) << script;
  std::vector<double> compile, copy;
  bool ok = true;
  for (int i = 0; i < 10; ++i) {
    double c = runMs({(binDir / "kwcomp").string()}, dir);
    double p = runMs({"cp", "zOLVARA.TXT", "copy.TXT"}, dir);
    ok = ok && c > 0 && p > 0;
    compile.push_back(c);
    copy.push_back(p);
  }
  fs::remove_all(dir);
  double c = *std::min_element(compile.begin(), compile.end());
  double p = *std::min_element(copy.begin(), copy.end());
  row(format("kwcomp on the largest script (%zu KB), best of 10", script.size() / 1024),
      format("%.2f ms", c), format("cp of the script: %.2f ms", p), format("%.2f×", c / p),
      "—", ok);
}

double loadAverage() {
  double one = 0;
  std::ifstream("/proc/loadavg") >> one;
  return one;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_table BIN_DIR REF_DIR [GROUP...]\n");
    return 64;
  }
  binDir = fs::absolute(argv[1]);
  refDir = fs::absolute(argv[2]);
  signal(SIGPIPE, SIG_IGN);
  alarm(600);  // a run that hangs ends by itself
  double loadBefore = loadAverage();
  int64_t start = nowNs();

  // Every group by default, or those named after the directories.
  const std::pair<const char*, void (*)()> groups[] = {
      {"echo", echoRows},     {"syscalls", syscallRows}, {"allocations", allocationRows},
      {"typing", typingRows}, {"pacing", pacingRows},    {"startup", startUpRows},
      {"idle", [] { idleRow(1); idleRow(32); }},         {"paging", pagingRow},
      {"kwcomp", kwcompRow}};
  for (const auto& [name, run] : groups) {
    bool wanted = argc == 3;
    for (int i = 3; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], name) == 0;
    if (wanted) run();
  }

  utsname u{};
  uname(&u);
  std::printf("zOLVARA side by side with reference processes: %ld CPUs, load average %.2f before"
              " and %.2f after, %.0f s, %s %s\n\n",
              sysconf(_SC_NPROCESSORS_ONLN), loadBefore, loadAverage(), (nowNs() - start) / 1e9,
              u.sysname, u.release);
  std::printf("| Figure | door | reference | ratio | goal | met |\n|---|---|---|---|---|---|\n");
  for (const Row& r : rows)
    std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.door.c_str(),
                r.reference.c_str(), r.ratio.c_str(), r.goal.c_str(), r.met.c_str());
  return 0;
}
