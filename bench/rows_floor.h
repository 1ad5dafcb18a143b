// What the door costs against the true floor, measured in the same run: system calls from exec
// to the first byte and the private memory of idle doors, each against a static C program
// (bench/ref/connectwrite.c) that connects, writes its first bytes and waits.
#pragma once
#include "bench/rows_syscalls.h"

namespace bench {

// System calls in a trace written with strace -f, from the program's execve up to and
// including its first write or send on the descriptor it connected; -1 when it sent nothing.
inline long callsToFirstByte(const fs::path& file) {
  std::ifstream in(file);
  std::string line, socketFd;
  long calls = 0;
  bool started = false;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    long pid;
    if (!(s >> pid)) continue;
    std::string rest;
    std::getline(s, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    if (rest.empty() || rest[0] == '<' || rest[0] == '-' || rest[0] == '+') continue;
    if (!started && rest.compare(0, 7, "execve(") != 0) continue;
    started = true;
    ++calls;
    std::string name = rest.substr(0, rest.find('('));
    std::string fd = rest.substr(name.size() + 1, rest.find_first_of(",)") - name.size() - 1);
    if (name == "connect") socketFd = fd;
    if ((name == "write" || name == "sendto" || name == "send") && !socketFd.empty() && fd == socketFd)
      return calls;
  }
  return -1;
}

inline long tracedStart(const std::vector<std::string>& argv, const fs::path& dir) {
  Listener l = listenLoopback();
  std::string file = "/tmp/zolvara-bench-start-" + std::to_string(getpid());
  std::vector<std::string> args = {"strace", "-f", "-o", file};
  for (const std::string& a : argv) args.push_back(a);
  // The program's argv names the listener's port: rebuilt here for this listener.
  for (std::string& a : args) {
    if (a == "PORT") a = std::to_string(l.port);
    if (a == "--line=tcp:127.0.0.1:PORT") a = "--line=tcp:127.0.0.1:" + std::to_string(l.port);
  }
  Child c = startOnTcp(l, args, dir);
  long calls = -1;
  if (c.line >= 0) {
    drainQuiet(c.line, 300, 5000);
    close(c.line);  // the door ends on the hang-up; the floor program on the end of file
    c.line = -1;
    for (int i = 0; i < 50 && waitpid(c.pid, nullptr, WNOHANG) != c.pid; ++i) sleepMs(100);
    calls = callsToFirstByte(file);
  }
  stop(c.pid);
  close(l.fd);
  fs::remove(file);
  return calls;
}

inline std::vector<std::string> floorArgs() { return {ref("ref_connectwrite"), "127.0.0.1", "PORT"}; }

inline void startCallsRow() {
  if (!haveStrace()) return;
  std::fprintf(stderr, "system calls from exec to the first byte...\n");
  fs::path dir = makeDoorDir(binDir, chatConfig());
  long door = tracedStart({"./zOLVARA", "--line=tcp:127.0.0.1:PORT", "DORINFO1.DEF"}, dir);
  long base = tracedStart(floorArgs(), {});
  fs::remove_all(dir);
  row("system calls from exec to the first byte (TCP)", format("%ld", door),
      format("static C connect and write: %ld", base),
      base > 0 ? format("%.2f×", double(door) / base) : "—", "≤ 40", door > 0 && door <= 40);
}

// /proc/PID/smaps_rollup's Pss (kB): the process's own pages whole, shared ones divided among
// the processes that map them.
inline long pssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  while (in >> key) {
    if (key == "Pss:" && in >> value) return value;
    std::getline(in, unit);
  }
  return -1;
}

// Where a process's Pss lies (kB): its own pages, mapped by it alone (what it wrote: data,
// bss, heap, stack), and its part of the pages it shares (the program's code and constants).
// linkedDynamically when a dynamic loader is mapped: then it is not the static door that was
// measured.
struct PssParts {
  long own = 0;
  long shared = 0;
  bool linkedDynamically = false;
};

inline PssParts pssParts(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  PssParts parts;
  long pss = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string first;
    long kb = 0;
    s >> first >> kb;
    if (line.find("/ld-linux") != std::string::npos) parts.linkedDynamically = true;
    if (first == "Pss:") pss += kb;
    if (first == "Private_Clean:" || first == "Private_Dirty:") parts.own += kb;
  }
  parts.shared = pss - parts.own;
  return parts;
}

// n idle programs at once, each on a line of its own, up and quiet: their mean Pss, where it
// lies, and their minor page faults.
struct Idle {
  double pssKb = 0;
  double ownKb = 0, sharedKb = 0;
  double faults = 0;
  int up = 0;
  bool linkedDynamically = false;
};

inline long minorFaults(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream s(text.substr(close + 2));
  std::string field;
  for (int i = 3; i < 10 && s >> field; ++i) {
  }
  long minflt = -1;
  s >> minflt;  // field 10
  return minflt;
}

inline Idle idleMemory(bool door, int n) {
  Listener l = listenLoopback();
  fs::path dir = door ? makeDoorDir(binDir, chatConfig()) : fs::path();
  std::vector<std::string> args = door ? doorArgs(l) : floorArgs();
  for (std::string& a : args)
    if (a == "PORT") a = std::to_string(l.port);
  std::vector<Child> all;
  for (int i = 0; i < n; ++i) all.push_back(startOnTcp(l, args, dir));
  // All settle at once: the page screen, the chat screen and the greeting, then silence.
  sleepMs(1500);
  for (Child& c : all)
    if (c.line >= 0) drainQuiet(c.line, 20, 5000);
  sleepMs(200);
  Idle r;
  for (Child& c : all) {
    long pss = c.line >= 0 ? pssKb(c.pid) : -1;
    if (pss < 0) continue;
    PssParts parts = pssParts(c.pid);
    r.pssKb += pss;
    r.ownKb += parts.own;
    r.sharedKb += parts.shared;
    r.linkedDynamically = r.linkedDynamically || parts.linkedDynamically;
    r.faults += minorFaults(c.pid);
    ++r.up;
  }
  if (r.up) r.pssKb /= r.up, r.ownKb /= r.up, r.sharedKb /= r.up, r.faults /= r.up;
  for (Child& c : all) stop(c);
  close(l.fd);
  if (door) fs::remove_all(dir);
  return r;
}

inline void memoryRows() {
  for (int n : {64, 256}) {
    std::fprintf(stderr, "private memory of %d idle doors...\n", n);
    Idle door = idleMemory(true, n), base = idleMemory(false, n);
    auto parts = [n](const Idle& i) {
      if (i.up < n) return format("%d of %d started", i.up, n);
      return format("%.0f kB (%.0f own, %.0f shared)%s, %.0f page faults", i.pssKb, i.ownKb, i.sharedKb, i.linkedDynamically ? ", linked dynamically" : "", i.faults);
    };
    row(format("private memory per idle door, %d doors (PSS)", n), parts(door),
        "static C connect and write: " + parts(base),
        base.pssKb > 0 ? format("%.2f×", door.pssKb / base.pssKb) : "—", "≤ 100 kB",
        door.up == n && !door.linkedDynamically && door.pssKb <= 100);
  }
}

}  // namespace bench
