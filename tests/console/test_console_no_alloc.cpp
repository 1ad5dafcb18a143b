// The door as a BBS runs it (the caller on a pty as standard input and output, a COM1 drop
// file, no terminal) with the allocation counter preloaded and consoles on its socket: one that
// answers the page and chats, one that lists, one that sends garbage, one that never reads and
// one that vanishes. Serving them takes nothing from the heap once the door waits.
#include <sys/socket.h>

#include "console/wire.h"
#include "console/nodedir.h"
#include "tests/posix/door_pty.h"

namespace {

using namespace doorpty;

const char kCounter[] = ZOLVARA_BIN_DIR "/../lib/liballoccount.so";

struct Console {
  int fd = -1;
  ~Console() {
    if (fd >= 0) close(fd);
  }
  bool open(const fs::path& doorDir, uint8_t mode) {
    NodeDir d;
    std::string path = doorDir.string() + "/";
    if (!nodeDirOpen(path.c_str(), false, nullptr, &d)) return false;
    fd = nodeConnect(d, "node1.sock");
    nodeDirClose(&d);
    std::string hello(kWireHello, kWireHelloSize);
    hello += static_cast<char>(mode);
    return fd >= 0 && send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size());
  }
  void keys(std::vector<uint16_t> k) {
    uint8_t out[kWireHeaderSize + 2 * kWireMaxKeys];
    size_t n = wireKeys(k.data(), static_cast<int>(k.size()), out);
    ASSERT_EQ(send(fd, out, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
  }
  void drain() {
    char buf[16384];
    while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
};

class ConsoleNoAlloc : public DoorOnPty {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers replace malloc themselves: no counter can be preloaded";
#endif
    if (!fs::exists(kCounter)) GTEST_SKIP() << "no allocation counter built";
    bool twin = fs::exists(fs::path(ZOLVARA_BIN_DIR) / "dynamic" / "zOLVARA");
    makeDoorDirectory(twin ? "dynamic/zOLVARA" : "zOLVARA");
    writeFile(dir / "zOLVARA.cfg", "zOLVARAPageLength = 60\nzOLVARASaveLog = YES\nzOLVARASpeed = 0\n");
    writeFile(dir / "DORINFO1.DEF", kLineDropFile);
  }
  // The attached console is read while the door is waited for, so that it never stalls.
  bool serve(Console& c, const std::function<bool()>& done) {
    return waitFor([&] {
      c.drain();
      return done();
    });
  }
};

TEST_F(ConsoleNoAlloc, ServingConsolesTakesNothingFromTheHeap) {
  start({{"ZOLVARA_ALLOC_COUNT", (dir / "allocations").string()}, {"LD_PRELOAD", kCounter}});
  ASSERT_TRUE(waitFor([&] { return fs::exists(dir / "nodes" / "node1.sock") && drawn({"Paging", "SysOp"}) != std::string::npos; }))
      << screen;

  Console list, garbage, gone, stalled, sysop;
  ASSERT_TRUE(list.open(dir, kModeList));
  ASSERT_TRUE(garbage.open(dir, kModeAttach));
  ASSERT_EQ(send(garbage.fd, "\xff\xff\xff\xff", 4, MSG_NOSIGNAL), 4);
  ASSERT_TRUE(gone.open(dir, kModeAttach));
  close(gone.fd);
  gone.fd = -1;
  ASSERT_TRUE(stalled.open(dir, kModeAttach));
  ASSERT_TRUE(sysop.open(dir, kModeAttach));

  sysop.keys({'C'});
  ASSERT_TRUE(serve(sysop, [&] { return drawn({"SysOp:", "Marta", "Kovacs"}) != std::string::npos; })) << screen;
  std::vector<uint16_t> line;
  for (char c : std::string("hello from the console\r")) line.push_back(static_cast<uint8_t>(c));
  sysop.keys(line);
  ASSERT_TRUE(serve(sysop, [&] { return count("SysOp Marta: hello from the console\n") == 1; })) << log();
  sysop.keys({0x2E00});  // ALT-C: the bot answers from now on
  ASSERT_TRUE(serve(sysop, [&] { return count("* Chat control returned to zOLVARA *") == 1; })) << log();
  type("what is this\r");
  ASSERT_TRUE(serve(sysop, [&] { return count("Co-SysOp zOLVARA: ") >= 2; })) << log();
  sysop.keys({0x4800});  // Up: a minute more
  ASSERT_TRUE(serve(sysop, [&] { return screen.find("061 min") != std::string::npos; })) << screen;
  type("\x1b");
  EXPECT_EQ(waitForExit(), 0) << "signal " << signalled << "\n" << screen;
  EXPECT_EQ(readFile(dir / "allocations"), "0\n");
}

}  // namespace
