// The web console's parts without a server: the command line it is handed, the login token and
// the session cookie, the page's commands, and the JSON that carries a caller's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "web/auth.h"
#include "web/command.h"
#include "web/options.h"
#include "web/tokenfile.h"
#include "web/viewjson.h"

namespace {

bool parse(std::vector<std::string> args, WebOptions* o, std::string* error) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  char text[512] = "";
  bool ok = parseWebOptions(static_cast<int>(argv.size()), argv.data(), o, text, sizeof text);
  *error = text;
  return ok;
}

TEST(WebOptions, LoopbackAloneWithoutTls) {
  struct {
    const char* listen;
    bool tls;
    bool ok;
    const char* url;  // the address as the URL shows it
  } cases[] = {
      {"127.0.0.1:8023", false, true, "127.0.0.1:8023"},
      {"127.5.6.7:80", false, true, "127.5.6.7:80"},
      {"[::1]:9000", false, true, "[::1]:9000"},
      {"localhost:8023", false, true, nullptr},
      {"0.0.0.0:8023", false, false, nullptr},     // every address: needs TLS
      {"192.0.2.10:8023", false, false, nullptr},
      {"[::]:8023", false, false, nullptr},
      {"[::ffff:127.0.0.1]:8023", false, true, nullptr},
      {"0.0.0.0:8443", true, true, "0.0.0.0:8443"},
      {"127.0.0.1", false, false, nullptr},        // no port
      {"127.0.0.1:65536", false, false, nullptr},
      {"127.0.0.1:80x", false, false, nullptr},
      {"::1:80", false, false, nullptr},           // IPv6 wants brackets
      {"no-such-host.invalid:80", false, false, nullptr},
  };
  for (const auto& c : cases) {
    WebOptions o;
    std::string error;
    std::vector<std::string> args = {"--door-dir=/tmp/", std::string("--listen=") + c.listen};
    if (c.tls) {
      args.push_back("--certificate=/tmp/c.pem");
      args.push_back("--key=/tmp/k.pem");
    }
    EXPECT_EQ(parse(args, &o, &error), c.ok) << c.listen << ": " << error;
    if (c.ok && c.url) {
      char text[128];
      formatHostPort(o.address, text, sizeof text);
      EXPECT_STREQ(text, c.url);
    }
  }
  WebOptions o;
  std::string error;
  ASSERT_TRUE(parse({}, &o, &error)) << error;
  EXPECT_TRUE(o.loopback);
  EXPECT_FALSE(parse({"--listen=0.0.0.0:1"}, &o, &error));
  EXPECT_NE(error.find("WebCertificate"), std::string::npos) << error;
  EXPECT_FALSE(parse({"--certificate=/tmp/c.pem"}, &o, &error)) << "a certificate without its key";
  EXPECT_FALSE(parse({"--bogus"}, &o, &error));
}

TEST(WebLogin, TokenAndSessions) {
  Auth auth;
  ASSERT_TRUE(authStart(&auth));
  EXPECT_EQ(std::strlen(auth.token), static_cast<size_t>(kSecretChars));
  Auth other;
  ASSERT_TRUE(authStart(&other));
  EXPECT_STRNE(auth.token, other.token);
  std::string token = auth.token;
  EXPECT_TRUE(authTokenMatches(auth, token));
  for (std::string wrong : {std::string(), token.substr(1), token + "0", std::string(32, '0'),
                            token.substr(0, 31) + (token[31] == 'a' ? 'b' : 'a')})
    EXPECT_FALSE(authTokenMatches(auth, wrong)) << wrong;

  EXPECT_FALSE(authSessionValid(&auth, "", 0));
  const char* id = authNewSession(&auth, 10);
  ASSERT_NE(id, nullptr);
  std::string cookie = std::string("theme=dark; ") + kSessionCookie + "=" + id + "; x=1";
  EXPECT_TRUE(authSessionValid(&auth, cookie, 11));
  EXPECT_FALSE(authSessionValid(&auth, std::string(kSessionCookie) + "=" + token, 12)) << "the token is no session";
  EXPECT_FALSE(authSessionValid(&auth, std::string("x") + kSessionCookie + "=" + id, 12));
  // A full table gives up its least recently used session.
  std::string first = id;
  for (int i = 0; i < kMaxSessions; ++i) ASSERT_NE(authNewSession(&auth, 100 + i), nullptr);
  EXPECT_FALSE(authSessionValid(&auth, std::string(kSessionCookie) + "=" + first, 200));
}

TEST(WebLogin, FailuresAreAnsweredOneASecondInTurn) {
  Auth auth;
  ASSERT_TRUE(authStart(&auth));
  EXPECT_EQ(authFailureDelay(&auth, 1000), kFailureDelayMs);
  EXPECT_EQ(authFailureDelay(&auth, 1000), 2 * kFailureDelayMs);
  EXPECT_EQ(authFailureDelay(&auth, 1500), 2 * kFailureDelayMs + 500);
  EXPECT_EQ(authFailureDelay(&auth, 100000), kFailureDelayMs) << "the queue empties with time";
  int64_t last = 0;
  for (int i = 0; i < 100 && last >= 0; ++i) last = authFailureDelay(&auth, 200000);
  EXPECT_EQ(last, -1) << "a flood is not queued without end";
}

TEST(WebLogin, QueryAndCookieValues) {
  EXPECT_EQ(queryValue("/?token=abc", "token"), "abc");
  EXPECT_EQ(queryValue("/?a=1&token=abc&b=2", "token"), "abc");
  EXPECT_EQ(queryValue("/?xtoken=abc", "token"), "");
  EXPECT_EQ(queryValue("/", "token"), "");
  EXPECT_EQ(cookieValue("a=1;b=2", "b"), "2");
  EXPECT_EQ(cookieValue("ab=1", "b"), "");
}

TEST(WebLogin, TokenFileIsTheSysopsAlone) {
  char pattern[] = "/tmp/zolvara-token-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  int dir = open(pattern, O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  // A link planted under the temporary name is replaced, never followed.
  ASSERT_EQ(symlinkat("/tmp/zolvara-token-target", dir, ".web.token.new"), 0);
  umask(0);
  ASSERT_TRUE(writeTokenFile(dir, "0123abcd"));
  umask(022);
  struct stat st;
  ASSERT_EQ(fstatat(dir, kTokenFileName, &st, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(access("/tmp/zolvara-token-target", F_OK), 0);
  char text[32] = "";
  int fd = openat(dir, kTokenFileName, O_RDONLY);
  ASSERT_GT(read(fd, text, sizeof text - 1), 0);
  close(fd);
  EXPECT_STREQ(text, "0123abcd\n");
  removeTokenFile(dir);
  EXPECT_NE(faccessat(dir, kTokenFileName, F_OK, 0), 0);
  close(dir);
  rmdir(pattern);
}

TEST(WebCommands, WhatThePageMaySay) {
  Command c = parseCommand("attach node12-2.sock");
  ASSERT_EQ(c.kind, CommandKind::attach);
  EXPECT_STREQ(c.name, "node12-2.sock");
  EXPECT_EQ(c.node, 12);
  c = parseCommand("keys 67 13 11776");
  ASSERT_EQ(c.kind, CommandKind::keys);
  ASSERT_EQ(c.keyCount, 3);
  EXPECT_EQ(c.keys[2], 0x2E00);
  EXPECT_EQ(parseCommand("detach").kind, CommandKind::detach);
  std::string many = "keys";
  for (int i = 0; i < kWireMaxKeys; ++i) many += " 65";
  EXPECT_EQ(parseCommand(many).kind, CommandKind::keys);
  for (const std::string& bad : std::vector<std::string>{"", "attach", "attach ../zOLVARA.cfg", "attach web.token", "attach node1.sock/x",
                          std::string("attach node1.sock\0x", 19), "keys", "keys ", "keys 0", "keys 65536",
                          "keys 1  2", "keys -1", "keys 1,2", "detach now", "Keys 1", many + " 65"})
    EXPECT_EQ(parseCommand(bad).kind, CommandKind::invalid) << bad;
}

TEST(WebJson, CallerBytesStayInsideTheirString) {
  std::string out;
  const char name[] = "<script>\"x\\'&</script>\x01\x1b\xdb";
  appendJsonText(out, name, sizeof name - 1, false);
  EXPECT_EQ(out,
            "\"\\u003cscript\\u003e\\u0022x\\u005c\\u0027\\u0026\\u003c/script\\u003e??\\u2588\"");
  out.clear();
  const char cells[] = "\x01\x00\x7f A";
  appendJsonText(out, cells, sizeof cells - 1, true);
  EXPECT_EQ(out, "\"\\u263a \\u2302 A\"") << "a screen cell shows its PC glyph";
  for (char ch : out) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << static_cast<int>(ch);
}

TEST(WebJson, ScreenRows) {
  static LocalScreen screen{};
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = {' ', 0x07};
  screen.cells[2][0] = {'H', 0x1F};
  screen.cursorRow = 3;
  screen.cursorColumn = 2;
  screen.bells = 4;
  std::string json = screenJson(screen, 1u << 2);
  EXPECT_EQ(json.find("{\"t\":\"screen\",\"cursor\":[3,2],\"bells\":4,\"rows\":[[2,\"H "), 0u) << json;
  EXPECT_NE(json.find("\"1f0707"), std::string::npos);
  EXPECT_EQ(json.find("[0,"), std::string::npos) << "only the rows asked for";
}

}  // namespace
