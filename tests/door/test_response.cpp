// The bot's replies, chosen from databases that kwcomp compiles from small scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/compile.h"
#include "door/chat/chatlog.h"
#include "door/engine/random.h"
#include "harness.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

using filebytes::readFile;

// A database compiled by kwcomp in a directory of its own, as the door finds it.
struct Database {
  std::string dir;

  void compile(const std::string& script) {
    dir = freshTempDir("zolvara-response");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/zOLVARA.TXT", std::ios::binary) << script;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    int result = compileKeywords();
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_EQ(result, 0);
  }
  void remove() { std::filesystem::remove_all(dir); }
  // The offset of a response line in zOLVARA.NDX.
  int offsetOf(const std::string& line) const {
    size_t at = readFile(dir + "/zOLVARA.NDX").find(line);
    return at == std::string::npos ? -2 : static_cast<int>(at);
  }
  std::string log() const { return readFile(dir + "/zOLVARA.LOG"); }
};

// Every line ends in CR LF, as a sysop's DOS editor writes it.
std::string dosLines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

Database mainDb, noFallbackDb, drawDb;

// Where the engine expands a reply.
char reply[kLineBufferSize];

void openDatabase(const Database& db) {
  resetDoor();
  loadConfiguration((db.dir + "/zOLVARA").c_str());
  std::strcpy(session.bbsName, "100%s BBS");
  std::strcpy(session.userFirstName, "John");
  std::strcpy(session.sysopFirstName, "Al");
  std::strcpy(session.userLocation, "Springfield");
  session.baudRate = 2400;
  session.minutesUsed = 7;
  session.timeLeft = 1440;
  session.securityLevel = 5;
  chat.mode = kBotAnswers;
  randomInit(0);
}

// The door's table as a full one, to damage and put back with setDoorTable.
KeywordTable& doorTableCopy() {
  static KeywordTable table;
  for (int g = 0; g < kMaxGroups; ++g) table.groups[g] = doorGroup(g);
  return table;
}

class Response : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    mainDb.compile(dosLines({
        "; replies for the tests",
        "[HELLO,HOWDY]",
        "Hi there, @U! (@K)",
        "[HI]",
        "Hi-group @K",
        "[ZEBRA]",  // keywords but no response
        "[QQ, XY]",
        "Blank-keyword @K",
        "[MAYBE,NO KEYWORD]",
        "Second-slot fallback",
        "[NO KEYWORD 0]",  // a fallback without responses
        "[NO KEYWORD]",
        "FB @K!",
        "[MACROS]",
        "B=@B C=@C E=@E K=@K L=@L R=@R S=@S U=@U Y=@Y u=@u X=@X @@ end@",
        "[LONG]",
        "@L@L@L@L@L@L@L@L@L@L@L@L@L@L@L@L",
        "[]",  // a zero record: the table ends here
        "[AFTERSTOP]",
        "Never",
    }));
    noFallbackDb.compile(dosLines({"[HELLO]", "Hi", "[]", "[NO KEYWORD]", "Hidden fallback"}));
    std::string draw;
    for (int g = 0; g < 12; ++g) {
      draw += "[DRAW]\r\n";
      for (int j = 0; j < 10; ++j) {
        char line[16];
        std::snprintf(line, sizeof line, "G%02dR%d\r\n", g, j);
        draw += line;
      }
    }
    draw += "[NO KEYWORD]\r\n";
    for (int j = 0; j < 10; ++j) draw += "F" + std::to_string(j) + "\r\n";
    drawDb.compile(draw);
  }
  static void TearDownTestSuite() {
    mainDb.remove();
    noFallbackDb.remove();
    drawDb.remove();
  }
  void SetUp() override { openDatabase(mainDb); }
};

}  // namespace

TEST_F(Response, MatchingAndTheFallback) {
  struct Case {
    const char* text;
    const char* upper;    // the text as selectResponse leaves it
    const char* reply;    // the reply as expanded
    const char* keyword;  // chat.matchedKeyword
    const char* line;     // the response line used, as stored
  };
  const Case cases[] = {
      {"hello there", "HELLO THERE", "Hi there, John! (HELLO)\r\n", "HELLO", "Hi there, @U! (@K)"},
      {"Howdy", "HOWDY", "Hi there, John! (HOWDY)\r\n", "HOWDY", "Hi there, @U! (@K)"},
      // Slots are tried in order: one entry per group, for its first keyword that occurs.
      {"howdy and hello", "HOWDY AND HELLO", "Hi there, John! (HELLO)\r\n", "HELLO",
       "Hi there, @U! (@K)"},
      {"h\xe9llo hello", "H\xe9LLO HELLO", "Hi there, John! (HELLO)\r\n", "HELLO",
       "Hi there, @U! (@K)"},
      {"this is fun", "THIS IS FUN", "Hi-group HI\r\n", "HI", "Hi-group @K"},  // substrings
      {"oh xy", "OH XY", "Blank-keyword  XY\r\n", " XY", "Blank-keyword @K"},
      {"xy there", "XY THERE", "FB !\r\n", "", "FB @K!"},    // " XY" needs its blank
      {"zebra", "ZEBRA", "FB !\r\n", "", "FB @K!"},          // a group without responses
      {"afterstop", "AFTERSTOP", "FB !\r\n", "", "FB @K!"},  // behind the zero record
      {"good day", "GOOD DAY", "FB !\r\n", "", "FB @K!"},
  };
  for (const Case& c : cases) {
    openDatabase(mainDb);
    char text[512];
    std::strcpy(text, c.text);
    int offset = selectResponse(text, reply);
    EXPECT_STREQ(text, c.upper);
    EXPECT_EQ(offset, mainDb.offsetOf(std::string(c.line) + "\r\n")) << c.text;
    EXPECT_STREQ(reply, c.reply) << c.text;
    EXPECT_STREQ(chat.matchedKeyword, c.keyword) << c.text;
  }
}

TEST_F(Response, FallbackDirectly) {
  std::strcpy(chat.matchedKeyword, "OLD");
  EXPECT_EQ(selectFallbackResponse(reply), mainDb.offsetOf("FB @K!\r\n"));
  EXPECT_STREQ(reply, "FB !\r\n");
  EXPECT_STREQ(chat.matchedKeyword, "");
}

// Nothing answers: -1, and reply, chat.matchedKeyword and the log stay as they were.
TEST_F(Response, NothingAnswers) {
  openDatabase(noFallbackDb);
  settings.saveLog = 1;
  std::strcpy(reply, "previous reply");
  std::strcpy(chat.matchedKeyword, "PREV");
  int index = session.random.index;
  char text[] = "good day";
  EXPECT_EQ(selectResponse(text, reply), -1);
  EXPECT_EQ(selectFallbackResponse(reply), -1);
  EXPECT_STREQ(reply, "previous reply");
  EXPECT_STREQ(chat.matchedKeyword, "PREV");
  EXPECT_EQ(session.random.index, index);  // no draw either
  EXPECT_FALSE(std::filesystem::exists(noFallbackDb.dir + "/zOLVARA.LOG"));

  char hello[] = "hello";
  EXPECT_EQ(selectResponse(hello, reply), 0);
  EXPECT_STREQ(reply, "Hi\r\n");
}

TEST_F(Response, EveryMacroLetter) {
  char text[] = "macros";
  selectResponse(text, reply);
  EXPECT_STREQ(reply,
               "B=100%s BBS C=02400 E=007 K=MACROS L=Springfield R=1440 S=005 U=John Y=Al "
               "u=John X=  end\n");  // the @ before the CR takes the CR with it

  session.baudRate = -27136;
  session.timeLeft = -5;
  session.minutesUsed = 12345;
  session.securityLevel = 0;
  session.bbsName[0] = 0;
  selectResponse(text, reply);
  EXPECT_STREQ(reply,
               "B= C=-27136 E=12345 K=MACROS L=Springfield R=-05 S=000 U=John Y=Al "
               "u=John X=  end\n");

  // Rates as hosts write them: at least five digits, six where the rate needs them.
  const struct {
    int rate;
    const char* c;
  } rates[] = {{0, "C=00000 "}, {300, "C=00300 "}, {57600, "C=57600 "}, {115200, "C=115200 "}};
  for (auto& r : rates) {
    session.baudRate = r.rate;
    selectResponse(text, reply);
    EXPECT_NE(std::string(reply).find(r.c), std::string::npos) << r.rate;
  }
}

// 16 locations of 35 characters make 560: the reply is cut at 511.
TEST_F(Response, LongExpansionIsCut) {
  std::strcpy(session.userLocation, "Abcdefghijklmnopqrstuvwxyz123456789");
  char text[] = "long";
  selectResponse(text, reply);
  std::string all;
  for (int i = 0; i < 16; ++i) all += session.userLocation;
  EXPECT_EQ(std::strlen(reply), 511u);
  EXPECT_EQ(std::string(reply), all.substr(0, 511));
}

// Ten of the twelve matching groups can answer: randomBelow(10), then the response. After
// randomInit(0) randomBelow(10) gives 7, 7, 1, 4 (randomBelow(12) would have given 5 first).
TEST_F(Response, DrawOrder) {
  openDatabase(drawDb);
  char text[16];
  std::strcpy(text, "draw");
  EXPECT_EQ(selectResponse(text, reply), (7 * 10 + 7) * 7);
  EXPECT_STREQ(reply, "G07R7\r\n");
  EXPECT_STREQ(chat.matchedKeyword, "DRAW");
  std::strcpy(text, "draw");
  EXPECT_EQ(selectResponse(text, reply), (1 * 10 + 4) * 7);
  EXPECT_STREQ(reply, "G01R4\r\n");

  // The fallback draws randomBelow(1) first, then its response.
  randomInit(0);
  std::strcpy(text, "none");
  selectResponse(text, reply);
  EXPECT_STREQ(reply, "F7\r\n");
  randomInit(1);
  selectFallbackResponse(reply);
  EXPECT_STREQ(reply, "F3\r\n");  // randomBelow(10) after seed 1: 0, 3
}

// Each reply the chat types goes to the chat log as the bot's line, with its own line end; the
// engine itself logs nothing, whichever buffer it expands into.
TEST_F(Response, ReplyIsLogged) {
  settings.saveLog = 1;
  char quiet[] = "hello";
  selectResponse(quiet, reply);
  fetchResponse(0, chat.sysopBuffer);
  EXPECT_FALSE(std::filesystem::exists(mainDb.dir + "/zOLVARA.LOG"));
  char text[] = "hello";
  botReplyTo(text);
  char other[] = "good day";
  botReplyTo(other);
  EXPECT_EQ(mainDb.log(),
            "Co-SysOp zOLVARA: Hi there, John! (HELLO)\r\nCo-SysOp zOLVARA: FB !\r\n");
  std::filesystem::remove(mainDb.dir + "/zOLVARA.LOG");
}

// A response file that cannot be read gives an empty reply, typed and logged as such.
TEST_F(Response, UnreadableResponseFile) {
  std::strcpy(reply, "previous reply");
  std::strcpy(settings.ndxPath, (mainDb.dir + "/missing.NDX").c_str());
  char text[] = "hello";
  EXPECT_EQ(selectResponse(text, reply), 0);
  EXPECT_STREQ(reply, "");
  EXPECT_STREQ(chat.matchedKeyword, "HELLO");

  // An offset past the end of the file reads as empty as well.
  openDatabase(mainDb);
  std::strcpy(reply, "previous reply");
  fetchResponse(1 << 20, reply);
  EXPECT_STREQ(reply, "");
}

// Counts above 10 in a damaged table are taken as 10 and empty slots never match, so no read
// goes past a record and the damaged group does not answer everything.
TEST_F(Response, DamagedCounts) {
  KeywordTable& table = doorTableCopy();
  KeywordGroup& hi = table.groups[1];
  ASSERT_STREQ(hi.keywords[0], "HI");
  hi.keywordCount = 0xFF;
  hi.responseCount = 0xFF;
  setDoorTable(table);
  for (int i = 0; i < 20; ++i) {
    char text[] = "this is fun";
    int offset = selectResponse(text, reply);
    EXPECT_TRUE(offset == 0 || offset == mainDb.offsetOf("Hi-group @K\r\n")) << offset;
    EXPECT_STREQ(chat.matchedKeyword, "HI");
  }
  char text[] = "good day";
  selectResponse(text, reply);
  EXPECT_STREQ(reply, "FB !\r\n");
}

// The fallback group damaged: with a keyword count of 0 it still answers, for the fallback
// looks at its first slot whatever the count; with both counts 0 it ends the table unread.
TEST_F(Response, DamagedFallbackGroup) {
  struct Case {
    uint8_t keywordCount, responseCount;
    int offset;
    const char* reply;
  };
  const Case cases[] = {
      {0, 1, mainDb.offsetOf("FB @K!\r\n"), "FB !\r\n"},
      {0, 0, -1, "previous reply"},
  };
  for (const Case& c : cases) {
    openDatabase(mainDb);
    KeywordTable& table = doorTableCopy();
    KeywordGroup& fallback = table.groups[6];
    ASSERT_STREQ(fallback.keywords[0], "NO KEYWORD");
    fallback.keywordCount = c.keywordCount;
    fallback.responseCount = c.responseCount;
    setDoorTable(table);
    std::strcpy(reply, "previous reply");
    char text[] = "good day";
    EXPECT_EQ(selectResponse(text, reply), c.offset) << int{c.responseCount};
    EXPECT_STREQ(reply, c.reply) << int{c.responseCount};
  }
}
