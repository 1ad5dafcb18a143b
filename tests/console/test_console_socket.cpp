// The console socket inside a door: this test process plays the door (the server on the real
// platform, its waits, the local screen, the key queue) and talks to it through real Unix
// sockets as an attached console would, byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/nodedir.h"
#include "console/peercred.h"
#include "console/server.h"
#include "console/wire.h"
#include "door/session/records.h"
#include "door/terminal/wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line.h"
#include "platform/pagealert.h"
#include "platform/posix/terminal/posixconsole.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "tests/posix/shell.h"
#include "tests/support/filebytes.h"
#include "tests/support/second_user.h"
#include "tests/support/tempdir.h"

namespace {

using filebytes::readFile;

// Who may attach: the decision on the credentials alone.
TEST(ConsolePeer, OnlyTheDoorsUserRootAndTheAllowedGroup) {
  PeerPolicy alone{};
  alone.owner = 1000;
  PeerPolicy group = alone;
  group.groupAllowed = true;
  group.group = 50;
  group.members[group.memberCount++] = 1002;  // listed in the group, another primary group
  struct {
    const PeerPolicy* policy;
    uid_t uid;
    gid_t gid;
    bool allowed;
  } cases[] = {
      {&alone, 1000, 1000, true},  // the door's own user
      {&alone, 0, 0, true},        // root
      {&alone, 1001, 1000, false}, // another user in the door user's primary group
      {&alone, 1001, 50, false},   // no group allowed
      {&group, 1001, 50, true},    // primary group is the allowed one
      {&group, 1002, 100, true},   // member of the allowed group
      {&group, 1003, 100, false},  // neither
      {&group, 1000, 77, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(peerAllowed(*c.policy, c.uid, c.gid), c.allowed) << c.uid << "/" << c.gid;
  PeerPolicy none;
  EXPECT_FALSE(peerPolicyFor(1000, "no-such-group-zolvara", &none));
  ASSERT_TRUE(peerPolicyFor(1000, "", &none));
  EXPECT_FALSE(none.groupAllowed);
}

// The group's members as the system's files list them.
TEST(ConsolePeer, GroupMembersFromTheSystemFiles) {
  std::string dir = freshTempDir("zolvara-groups");
  ASSERT_FALSE(dir.empty());
  std::ofstream(dir + "/group") << "root:x:0:\nbbs:x:412:ann,bob,nobody-here\nbbsx:x:413:carl\nbroken line\n";
  std::ofstream(dir + "/passwd") << "root:x:0:0:root:/root:/bin/sh\nann:x:1001:100::/home/ann:/bin/sh\n"
                                    "bob:x:1002:100::/home/bob:/bin/sh\ncarl:x:1003:100::/home/carl:/bin/sh\n";
  PeerPolicy p;
  ASSERT_TRUE(peerPolicyFrom(1000, "bbs", (dir + "/group").c_str(), (dir + "/passwd").c_str(), &p));
  EXPECT_TRUE(p.groupAllowed);
  EXPECT_EQ(p.group, 412u);
  ASSERT_EQ(p.memberCount, 2);
  EXPECT_TRUE(peerAllowed(p, 1001, 100));
  EXPECT_TRUE(peerAllowed(p, 1002, 100));
  EXPECT_FALSE(peerAllowed(p, 1003, 100)) << "carl is in bbsx, not bbs";
  EXPECT_EQ(p.membersLeftOut, 0);
  EXPECT_FALSE(peerPolicyFrom(1000, "bb", (dir + "/group").c_str(), (dir + "/passwd").c_str(), &p));
  // A group longer than the policy holds: the members past it are counted, not lost unsaid.
  std::string many = "big:x:500:";
  for (int i = 0; i < kPolicyMaxMembers + 3; ++i) many += (i ? "," : "") + std::string("u") + std::to_string(i);
  std::ofstream(dir + "/group") << many << ",a-name-longer-than-any-login-name-may-be\n";
  ASSERT_TRUE(peerPolicyFrom(1000, "big", (dir + "/group").c_str(), (dir + "/passwd").c_str(), &p));
  EXPECT_EQ(p.membersLeftOut, 4);
  commandOutput("rm -rf '" + dir + "'");
}

// Why a door ended, as an attached console tells it, from the exit status the door sent.
TEST(ConsoleWire, EndReasons) {
  struct {
    int status;
    const char* reason;
  } cases[] = {{0, "the chat was ended"},          {3, "the caller hung up"},
               {4, "the caller was idle too long"}, {5, "the caller's time ran out"},
               {143, "a signal ended it (SIGTERM)"}, {129, "a signal ended it (SIGHUP)"},
               {2, "it failed with exit status 2"}, {-1, "it has gone away"}};
  for (const auto& c : cases) {
    char buffer[64];
    EXPECT_STREQ(endReason(c.status, buffer, sizeof buffer), c.reason) << c.status;
  }
}

// The status carries the end status; a status of the first wire (without it) reads as running.
TEST(ConsoleWire, StatusWithAndWithoutItsEnd) {
  NodeStatus s{};
  s.node = 7;
  s.state = kStateEnded;
  s.endStatus = 3;
  std::snprintf(s.caller, sizeof s.caller, "Dennis Ruiz");
  uint8_t out[kWireMaxMessage];
  size_t n = wireStatus(s, out);
  ASSERT_EQ(n, static_cast<size_t>(kWireHeaderSize + kStatusPayloadSize));
  NodeStatus back{};
  ASSERT_TRUE(wireReadStatus(out + kWireHeaderSize, kStatusPayloadSize, &back));
  EXPECT_EQ(back.endStatus, 3);
  EXPECT_STREQ(back.caller, "Dennis Ruiz");
  ASSERT_TRUE(wireReadStatus(out + kWireHeaderSize, kStatusPayloadSizeWithoutEnd, &back));
  EXPECT_EQ(back.endStatus, -1);
  EXPECT_FALSE(wireReadStatus(out + kWireHeaderSize, kStatusPayloadSize - 1, &back));
}

// Changed cells: what differs, in runs, drawn back exactly; a change bigger than the screen
// is left to the whole screen; a broken message draws nothing.
TEST(ConsoleWire, ChangedCellsOnly) {
  LocalScreen before{}, now{};
  for (auto& row : before.cells)
    for (ScreenCell& c : row) c = {' ', 0x07};
  now = before;
  now.cells[0][0] = {'a', 0x1F};
  now.cells[0][2] = {'b', 0x1F};  // one unchanged cell between: one run
  now.cells[24][79] = {'z', 0x4E};
  now.cursorRow = 25;
  now.cursorColumn = 80;
  now.bells = 3;
  uint8_t out[kWireMaxMessage];
  size_t n = wireCells(now, before.cells, out);
  ASSERT_EQ(n, static_cast<size_t>(kWireHeaderSize + kCellsFixedSize + (3 + 3 * 2) + (3 + 2)));
  EXPECT_EQ(out[0], kMsgCells);
  LocalScreen seen = before;
  ASSERT_TRUE(wireReadCells(out + kWireHeaderSize, n - kWireHeaderSize, &seen));
  EXPECT_EQ(std::memcmp(seen.cells, now.cells, sizeof now.cells), 0);
  EXPECT_EQ(seen.cursorRow, 25);
  EXPECT_EQ(seen.bells, 3u);
  EXPECT_TRUE(seen.rowDirty[0] && seen.rowDirty[24] && !seen.rowDirty[1]);

  // Every other cell changed: more than the whole screen takes.
  LocalScreen checker = before;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = r % 2; c < kScreenColumns; c += 2) checker.cells[r][c] = {'#', 0x70};
  EXPECT_EQ(wireCells(checker, before.cells, out), 0u);

  struct {
    const char* what;
    std::vector<uint8_t> payload;
  } broken[] = {{"row 25", {1, 1, 0, 0, 0, 0, 25, 0, 1, 'x', 7}},
                {"past column 80", {1, 1, 0, 0, 0, 0, 0, 79, 2, 'x', 7, 'y', 7}},
                {"no cells", {1, 1, 0, 0, 0, 0, 0, 0, 0}},
                {"cut short", {1, 1, 0, 0, 0, 0, 0, 0, 2, 'x', 7}},
                {"no cursor", {1, 1}}};
  for (const auto& b : broken) {
    LocalScreen untouched = before;
    EXPECT_FALSE(wireReadCells(b.payload.data(), b.payload.size(), &untouched)) << b.what;
    EXPECT_EQ(std::memcmp(untouched.cells, before.cells, sizeof before.cells), 0) << b.what;
  }
}

TEST(ConsoleWire, NodeSocketNames) {
  struct {
    const char* name;
    bool ok;
    int node;
  } cases[] = {
      {"node1.sock", true, 1},   {"node12-2.sock", true, 12}, {"node1.sock~", false, 0},
      {".new-77.sock", false, 0}, {"node.sock", false, 0},     {"node99999.sock", false, 0},
      {"notes.txt", false, 0},
  };
  for (const auto& c : cases) {
    int node = 0;
    EXPECT_EQ(nodeSocketName(c.name, &node), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(node, c.node) << c.name;
    }
  }
}

// A console on the socket, seen from its side.
struct Peer {
  int fd = -1;
  WireReader reader{};
  ~Peer() {
    if (fd >= 0) close(fd);
  }
  void hello(uint8_t mode) {
    std::string h(kWireHello, kWireHelloSize);
    h += static_cast<char>(mode);
    ASSERT_EQ(send(fd, h.data(), h.size(), MSG_NOSIGNAL), static_cast<ssize_t>(h.size()));
  }
  // Asks for the listing and reads the status the door answers with; false when none comes.
  bool listed(NodeStatus* status) {
    hello(kModeList);
    uint8_t type = 0;
    std::string payload;
    return next(&type, &payload) && type == kMsgStatus &&
           wireReadStatus(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), status);
  }
  // Serves the door (this process) while waiting for the next message; false on end of stream.
  bool next(uint8_t* type, std::string* payload, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
      uint8_t t;
      const uint8_t* p;
      size_t len;
      if (wireMessage(&reader, &t, &p, &len)) {
        *type = t;
        payload->assign(reinterpret_cast<const char*>(p), len);
        wireConsume(&reader);
        return true;
      }
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 0) > 0) {
        uint8_t buf[8192];
        ssize_t n = recv(fd, buf, sizeof buf < sizeof reader.buffer - reader.have ? sizeof buf : sizeof reader.buffer - reader.have, 0);
        if (n <= 0) return false;
        wireTake(&reader, buf, static_cast<size_t>(n));
        continue;
      }
      awaitInput(biosTicks() + 1);  // the door's one wait serves the consoles
    }
    return false;
  }
  bool closedByDoor(int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 0) > 0) {
        char c;
        if (recv(fd, &c, 1, 0) <= 0) return true;
      }
      awaitInput(biosTicks() + 1);
    }
    return false;
  }
};

class ConsoleServer : public ::testing::Test {
 protected:
  std::string dir;  // the door's directory, with its '/'

  void SetUp() override {
    char pattern[] = "/tmp/zolvara-console-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = std::string(pattern) + "/";
    screenReset();
    // What the door hands down with every refresh: the minutes left and who answers.
    session.timeLeft = 42;
    chat.mode = 1;
  }
  void TearDown() override {
    consoleServerStop();
    commandOutput("rm -rf '" + dir + "'");
  }
  bool start(const std::string& doorDir, int node = 1, const char* group = "") {
    return consoleServerStart({node, "Dennis Ruiz", "Tidewater, Va", "Lantern Cove BBS", consoleStatus()},
                              doorDir.c_str(), group);
  }
  std::string nodes() { return dir + "nodes"; }
  void connect(Peer& p, const std::string& name = "node1.sock") {
    NodeDir d;
    ASSERT_TRUE(nodeDirOpen(dir.c_str(), false, nullptr, &d));
    p.fd = nodeConnect(d, name.c_str());
    nodeDirClose(&d);
    ASSERT_GE(p.fd, 0) << std::strerror(errno);
  }
  static std::string keysMessage(std::vector<uint16_t> keys) {
    uint8_t out[kWireHeaderSize + 2 * kWireMaxKeys];
    size_t n = wireKeys(keys.data(), static_cast<int>(keys.size()), out);
    return std::string(reinterpret_cast<char*>(out), n);
  }
  static void sendRaw(const Peer& p, const std::string& bytes) {
    ASSERT_EQ(send(p.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  std::vector<uint16_t> readKeys(int rounds = 100) {
    std::vector<uint16_t> got;
    for (int i = 0; i < rounds && got.empty(); ++i) {
      awaitInput(biosTicks() + 1);
      while (consoleKeyWaiting()) {
        uint16_t k = consoleReadKey();
        if (k == 0) k = static_cast<uint16_t>(consoleReadKey() << 8);
        got.push_back(k);
      }
    }
    return got;
  }
};

// The door's user alone, or with ConsoleGroup its group too; an unknown group is said on
// standard error and serves the door's user and root alone.
TEST_F(ConsoleServer, FolderAndSocketForTheUserOrTheGroup) {
  struct {
    const char* group;
    bool served;
    unsigned dirMode, socketMode;
  } cases[] = {
      {"", true, 0700, 0600},
      {"root", true, 0750, 0660},  // a group every system has
      {"no-such-group-zolvara", true, 0700, 0600},
  };
  for (const auto& c : cases) {
    commandOutput("rm -rf '" + nodes() + "'");
    ASSERT_EQ(start(dir, 1, c.group), c.served) << c.group;
    if (!c.served) continue;
    struct stat st{};
    ASSERT_EQ(stat(nodes().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.dirMode) << c.group;
    ASSERT_EQ(lstat((nodes() + "/node1.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, c.socketMode) << c.group;
    EXPECT_EQ(st.st_uid, geteuid());
    consoleServerStop();
    EXPECT_NE(access((nodes() + "/node1.sock").c_str(), F_OK), 0) << "the socket file goes with the door";
  }
}

TEST_F(ConsoleServer, ListingGetsTheStatusAndIsClosed) {
  ASSERT_TRUE(start(dir));
  consoleServerPageBegins(consoleStatus());
  Peer p;
  connect(p);
  NodeStatus s{};
  ASSERT_TRUE(p.listed(&s));
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.state, kStatePaging);  // begun, the page hint not drawn yet
  EXPECT_EQ(s.minutesLeft, 42);
  EXPECT_EQ(s.pid, getpid());
  EXPECT_STREQ(s.caller, "Dennis Ruiz");
  EXPECT_STREQ(s.city, "Tidewater, Va");
  EXPECT_STREQ(s.bbs, "Lantern Cove BBS");
  EXPECT_TRUE(p.closedByDoor());
}

// The state as the door's own values and its screen tell it: the page hint on row 25, then the
// chat with the bot or the sysop answering, then the end.
TEST_F(ConsoleServer, WatchedStateFollowsThePageAndTheChat) {
  ASSERT_TRUE(start(dir));
  Peer p;
  connect(p);
  p.hello(kModeWatch);
  auto state = [&] {
    uint8_t type = 0;
    std::string payload;
    NodeStatus s{};
    if (!p.next(&type, &payload) || type != kMsgStatus) return -1;
    wireReadStatus(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &s);
    return static_cast<int>(s.state);
  };
  EXPECT_EQ(state(), kStateStarting);
  consoleServerPageBegins(consoleStatus());
  EXPECT_EQ(state(), kStatePaging);
  localGoto(25, 1);
  localPrint("    Press C to chat with user, otherwise the zOLVARA will assume control...    ");
  localGoto(1, 1);
  localPrint("still paging");
  consoleServerRefresh(consoleStatus());
  localGoto(25, 1);
  localPrint(" [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining");
  consoleServerRefresh(consoleStatus());
  EXPECT_EQ(state(), kStateBot);
  chat.mode = 0;
  consoleServerRefresh(consoleStatus());
  EXPECT_EQ(state(), kStateSysop);
  chat.mode = -1;
  consoleServerRefresh(consoleStatus());
  EXPECT_EQ(state(), kStateEnded);
}

// A C typed ahead ends the page before any refresh shows the hint: the chat screen's help line
// ends it as well.
TEST_F(ConsoleServer, PageEndsWithTheChatScreenEvenUnseen) {
  ASSERT_TRUE(start(dir));
  chat.mode = 0;
  consoleServerPageBegins(consoleStatus());
  localGoto(25, 1);
  localPrint(" [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining");
  Peer p;
  connect(p);
  NodeStatus s{};
  ASSERT_TRUE(p.listed(&s));
  EXPECT_EQ(s.state, kStateSysop);
}

TEST_F(ConsoleServer, AttachedConsolesGetTheScreenAndTheirKeysCount) {
  ASSERT_TRUE(start(dir));
  localGoto(1, 1);
  localSetAttr(0x1F);
  localPrint("Paging SysOp");
  Peer a, b;
  connect(a);
  connect(b);
  a.hello(kModeAttach);
  b.hello(kModeAttach);
  for (Peer* p : {&a, &b}) {
    uint8_t type = 0;
    std::string payload;
    ASSERT_TRUE(p->next(&type, &payload));
    EXPECT_EQ(type, kMsgStatus);
    ASSERT_TRUE(p->next(&type, &payload));
    ASSERT_EQ(type, kMsgScreen);
    LocalScreen seen{};
    ASSERT_TRUE(wireReadScreen(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &seen));
    EXPECT_EQ(std::memcmp(seen.cells, localScreen.cells, sizeof seen.cells), 0);
    EXPECT_EQ(seen.cursorRow, localScreen.cursorRow);
    EXPECT_EQ(seen.cursorColumn, localScreen.cursorColumn);
    EXPECT_EQ(seen.cells[0][0].ch, 'P');
    EXPECT_EQ(seen.cells[0][0].attr, 0x1F);
  }
  // Keys from either console reach the door's one key queue, in order.
  sendRaw(a, keysMessage({'C'}));
  EXPECT_EQ(readKeys(), (std::vector<uint16_t>{'C'}));
  sendRaw(b, keysMessage({0x2E00, 0x4800, 'h', 'i', 0x0D}));
  EXPECT_EQ(readKeys(), (std::vector<uint16_t>{0x2E00, 0x4800, 'h', 'i', 0x0D}));
  // A change reaches both, as the changed cells alone: a key's echo is a few bytes.
  localGoto(2, 1);
  localPrint("x");
  consoleServerRefresh(consoleStatus());
  for (Peer* p : {&a, &b}) {
    uint8_t type = 0;
    std::string payload;
    ASSERT_TRUE(p->next(&type, &payload));
    ASSERT_EQ(type, kMsgCells);
    EXPECT_LE(kWireHeaderSize + payload.size(), 64u);
    LocalScreen seen = localScreen;
    seen.cells[1][0] = ScreenCell{' ', 0x07};
    ASSERT_TRUE(wireReadCells(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &seen));
    EXPECT_EQ(std::memcmp(seen.cells, localScreen.cells, sizeof seen.cells), 0);
    EXPECT_EQ(seen.cursorColumn, localScreen.cursorColumn);
  }
}

// A pause of the door's own (the bot's typing, the page's bar) is the one wait too: a console
// that connects meanwhile is taken in and gets the screen, and its key waits in the keyboard
// for the door once the pause is over.
TEST_F(ConsoleServer, APauseServesTheConsoles) {
  ASSERT_TRUE(start(dir));
  localGoto(1, 1);
  localPrint("Typing");
  Peer p;
  connect(p);
  p.hello(kModeAttach);
  sendRaw(p, keysMessage({'k'}));
  awaitMs(300);
  ASSERT_TRUE(consoleKeyWaiting()) << "the console's key came in during the pause";
  EXPECT_EQ(consoleReadKey(), 'k');
  // What the pause sent is there to read without the door waiting again.
  std::vector<uint8_t> types;
  LocalScreen seen{};
  for (;;) {
    uint8_t t;
    const uint8_t* payload;
    size_t len;
    if (wireMessage(&p.reader, &t, &payload, &len)) {
      types.push_back(t);
      if (t == kMsgScreen) {
        ASSERT_TRUE(wireReadScreen(payload, len, &seen));
      }
      wireConsume(&p.reader);
      continue;
    }
    pollfd pfd{p.fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) != 1) break;
    uint8_t buf[8192];
    size_t room = sizeof p.reader.buffer - p.reader.have;
    ssize_t n = recv(p.fd, buf, room < sizeof buf ? room : sizeof buf, 0);
    ASSERT_GT(n, 0);
    wireTake(&p.reader, buf, static_cast<size_t>(n));
  }
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], kMsgStatus);
  EXPECT_EQ(types[1], kMsgScreen);
  EXPECT_EQ(std::memcmp(seen.cells, localScreen.cells, sizeof seen.cells), 0);
}

// Garbage, a console that is gone and one that never reads change nothing for the others.
TEST_F(ConsoleServer, BadConsolesAreDroppedAndStalledOnesSkipFrames) {
  ASSERT_TRUE(start(dir));
  struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"no hello", "GET / HTTP/1.0\r\n\r\n"},
      {"unknown mode", std::string(kWireHello, kWireHelloSize) + "X"},
      {"keys while listing", std::string(kWireHello, kWireHelloSize) + "L" + keysMessage({'C'})},
      {"unknown message", std::string(kWireHello, kWireHelloSize) + "A" + std::string("Z\x02\x00" "ab", 5)},
      {"odd key bytes", std::string(kWireHello, kWireHelloSize) + "A" + std::string("K\x03\x00" "abc", 6)},
      {"too many keys", std::string(kWireHello, kWireHelloSize) + "A" + std::string("K\xFF\x00", 3)},
  };
  for (const auto& c : bad) {
    Peer p;
    connect(p);
    sendRaw(p, c.bytes);
    EXPECT_TRUE(p.closedByDoor()) << c.what;
  }
  EXPECT_FALSE(consoleKeyWaiting()) << "no key came from any of them";

  Peer stalled, good;
  connect(stalled);
  stalled.hello(kModeAttach);
  connect(good);
  good.hello(kModeAttach);
  // Far more screens than the socket holds, while the stalled console reads nothing.
  for (int i = 0; i < 2000; ++i) {
    localGoto(3, 1);
    localPrint("frame %05d", i);
    consoleServerRefresh(consoleStatus());
    pollfd fds[kConsolePollMax];
    int n = consoleServerPollFds(fds, kConsolePollMax);
    uint16_t keys[kConsoleKeysPerWait];
    if (poll(fds, static_cast<nfds_t>(n), 0) > 0)
      consoleFeedKeys(keys, consoleServerHandle(fds, n, consoleStatus(), keys, kConsoleKeysPerWait));
  }
  sendRaw(good, keysMessage({'k'}));
  EXPECT_EQ(readKeys(), (std::vector<uint16_t>{'k'})) << "the door went on serving";
  // The stalled console catches up and ends on the newest screen: its first whole, then the
  // cells that changed from what it had.
  LocalScreen seen{};
  int screens = 0;
  uint8_t type;
  std::string payload;
  while (stalled.next(&type, &payload, 20)) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(payload.data());
    if (type == kMsgScreen) {
      ++screens;
      ASSERT_TRUE(wireReadScreen(bytes, payload.size(), &seen));
    } else if (type == kMsgCells) {
      ASSERT_TRUE(wireReadCells(bytes, payload.size(), &seen));
    }
  }
  EXPECT_EQ(screens, 1) << "a whole screen once, then only cells";
  std::string row3;
  for (int c = 0; c < 11; ++c) row3 += static_cast<char>(seen.cells[2][c].ch);
  EXPECT_EQ(row3, "frame 01999");
  EXPECT_EQ(std::memcmp(seen.cells, localScreen.cells, sizeof seen.cells), 0);
}

TEST_F(ConsoleServer, StaleSocketReplacedLiveDoorKeptLongPathServed) {
  // A socket file a killed door left: bound once, nobody listening.
  ASSERT_EQ(mkdir(nodes().c_str(), 0700), 0);
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/node1.sock", nodes().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
  }
  // A live door on node 2.
  int live = socket(AF_UNIX, SOCK_STREAM, 0);
  {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/node2.sock", nodes().c_str());
    ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(live, 4), 0);
  }
  ASSERT_TRUE(start(dir, 1));
  Peer p;
  connect(p, "node1.sock");
  NodeStatus s{};
  ASSERT_TRUE(p.listed(&s)) << "the stale file was replaced by this door's socket";
  consoleServerStop();

  ASSERT_TRUE(start(dir, 2));
  EXPECT_EQ(access((nodes() + "/node2-2.sock").c_str(), F_OK), 0) << "the live door keeps node2.sock";
  Peer q;
  connect(q, "node2-2.sock");
  ASSERT_TRUE(q.listed(&s));
  consoleServerStop();
  close(live);

  // A door directory deeper than a socket address holds.
  std::string deep = dir;
  for (int i = 0; i < 4; ++i) deep += std::string(40, 'd') + "/";
  ASSERT_EQ(commandOutput("mkdir -p '" + deep + "' && echo ok"), "ok\n");
  ASSERT_GT((deep + "nodes/node3.sock").size(), sizeof(sockaddr_un::sun_path));
  ASSERT_TRUE(start(deep, 3));
  NodeDir d;
  ASSERT_TRUE(nodeDirOpen(deep.c_str(), false, nullptr, &d));
  Peer r;
  r.fd = nodeConnect(d, "node3.sock");
  nodeDirClose(&d);
  ASSERT_GE(r.fd, 0) << std::strerror(errno);
  ASSERT_TRUE(r.listed(&s));
}

// Another user who can reach the socket at all (the test opens the folder to everyone) is
// still refused on the credentials the kernel reports.
TEST_F(ConsoleServer, AnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_TRUE(start(dir));
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(nodes().c_str(), 0777), 0);
  ASSERT_EQ(chmod((nodes() + "/node1.sock").c_str(), 0777), 0);
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    char verdict = 'x';
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      NodeDir d;
      int fd = -1;
      if (nodeDirOpen(dir.c_str(), false, nullptr, &d)) fd = nodeConnect(d, "node1.sock");
      if (fd < 0) {
        verdict = 'c';  // could not even connect
      } else {
        std::string h(kWireHello, kWireHelloSize);
        h += 'L';
        send(fd, h.data(), h.size(), MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        char buf[16] = {};
        // The refusal, then the end of the stream: refused. A status message: let in.
        bool refusal = poll(&p, 1, 10000) > 0 && recv(fd, buf, sizeof buf, 0) == kWireHeaderSize + 1 &&
                       buf[0] == kMsgRefused && buf[3] == kRefusedPermission;
        verdict = refusal && poll(&p, 1, 10000) > 0 && recv(fd, buf, sizeof buf, 0) <= 0 ? 'r' : 'a';
      }
    }
    if (write(result[1], &verdict, 1) < 0) _exit(2);
    _exit(0);
  }
  close(result[1]);
  char verdict = 0;
  for (int i = 0; i < 2000 && verdict == 0; ++i) {
    pollfd p{result[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && read(result[0], &verdict, 1) != 1) break;
    awaitInput(biosTicks() + 1);
  }
  close(result[0]);
  int status;
  waitpid(child, &status, 0);
  EXPECT_EQ(verdict, 'r') << "c: no connection at all, a: attached, x: no second user";
}

// Connections of a group member that never say hello fill the slots they may take and are
// closed after about 2 s; the last slot stays the door's user's and root's all the while.
TEST_F(ConsoleServer, SilentConnectionsGoAndTheLastSlotIsTheOwners) {
  seconduser::User user = seconduser::get();
  if (!user.available) GTEST_SKIP() << user.why;
  const group* g = getgrgid(user.gid);
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(start(dir, 1, g->gr_name));
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(125);
    NodeDir d;
    if (!nodeDirOpen(dir.c_str(), false, nullptr, &d)) _exit(2);
    int fds[kConsolePollMax];
    for (int& fd : fds)
      if ((fd = nodeConnect(d, "node1.sock")) < 0) _exit(3);
    if (write(report[1], "c", 1) != 1) _exit(4);
    // Each one ends: refused at once as busy, or closed without a word once its hello is due.
    int busy = 0, closed = 0;
    for (int fd : fds) {
      pollfd p{fd, POLLIN, 0};
      char buf[8];
      if (poll(&p, 1, 6000) <= 0) continue;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n == kWireHeaderSize + 1 && buf[0] == kMsgRefused && buf[3] == kRefusedBusy) ++busy;
      else if (n == 0) ++closed;
    }
    _exit(busy * 10 + closed);
  }
  close(report[1]);
  char c = 0;
  for (int i = 0; i < 2000 && c == 0; ++i) {
    pollfd p{report[0], POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && read(report[0], &c, 1) != 1) break;
    awaitInput(biosTicks() + 1);
  }
  ASSERT_EQ(c, 'c');
  // Meanwhile the door's user gets in.
  Peer owner;
  connect(owner);
  NodeStatus s{};
  ASSERT_TRUE(owner.listed(&s));
  int status = -1;
  for (int i = 0; i < 2000 && waitpid(child, &status, WNOHANG) == 0; ++i) awaitInput(biosTicks() + 1);
  close(report[0]);
  ASSERT_TRUE(WIFEXITED(status));
  // Eight slots: seven for the group's member, then busy for the eighth and the ninth.
  EXPECT_EQ(WEXITSTATUS(status), 2 * 10 + (kConsolePollMax - 2))
      << "tens: refused as busy, ones: closed for a missing hello";
}

TEST(PageAlert, GetsItsEnvironmentAndRunsNothingFromTheCaller) {
  std::string dir = freshTempDir("zolvara-alert");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const std::string hostile = "Eve\" ; touch pwned1; $(touch pwned2) `touch pwned3`\n touch pwned4 '";
  std::string command = "env > " + dir + "/env.txt; ls -l /proc/$$/fd > " + dir + "/fds.txt; : > " + dir + "/done";
  // The caller's line: a descriptor the command must not get.
  int line[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
  ASSERT_TRUE(pageAlertPrepare(command.c_str(), {7, hostile.c_str(), "Nowhere; rm -rf /", "Lantern $(id) BBS"}));
  int pid = pageAlertStart();
  ASSERT_GT(pid, 0);
  // The command runs on its own; the test waits for its last file, not for a process.
  for (int i = 0; i < 500 && access((dir + "/done").c_str(), F_OK) != 0; ++i) usleep(10000);
  std::string env = readFile(dir + "/env.txt");
  EXPECT_NE(env.find("ZOLVARA_NODE=7\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZOLVARA_CALLER=" + hostile + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZOLVARA_CITY=Nowhere; rm -rf /\n"), std::string::npos) << env;
  EXPECT_NE(env.find("ZOLVARA_BBS=Lantern $(id) BBS\n"), std::string::npos) << env;
  for (const char* f : {"pwned1", "pwned2", "pwned3", "pwned4"})
    EXPECT_NE(access((dir + "/" + f).c_str(), F_OK), 0) << f << " was created";
  // Nothing of the door's: every descriptor the shell holds is /dev/null, or the file the
  // command itself redirects to.
  std::string fds = readFile(dir + "/fds.txt");
  EXPECT_NE(fds.find(" 0 -> /dev/null"), std::string::npos) << fds;
  EXPECT_NE(fds.find(" 2 -> /dev/null"), std::string::npos) << fds;
  std::istringstream lines(fds);
  for (std::string l; std::getline(lines, l);) {
    if (l.find(" -> ") == std::string::npos) continue;
    std::string target = l.substr(l.find(" -> ") + 4);
    EXPECT_TRUE(target == "/dev/null" || target == dir + "/fds.txt") << l;
  }
  // The door reaped the middle process at once; the command is not the door's child.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  close(line[0]);
  close(line[1]);
  commandOutput("rm -rf '" + dir + "'");
}

TEST(PageAlert, NoCommandNoProcess) {
  EXPECT_FALSE(pageAlertPrepare("", {1, "a", "b", "c"}));
  EXPECT_EQ(pageAlertStart(), -1);
}

}  // namespace
