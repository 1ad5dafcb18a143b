// The chat log: whole-file expectations for the header and for labelled, folded lines.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include "door/chat/chatlog.h"
#include "harness.h"
#include "platform/files.h"
#include "tests/support/filebytes.h"
#include "tests/support/inchild.h"

namespace {

const std::string kRule(78, '=');

using filebytes::readFile;

std::string headerText(const std::string& who, const std::string& when) {
  return "\n" + kRule + "\n" + who + " entered zOLVARA\n" + when + "\n" + kRule + "\n";
}

class ChatLog : public ::testing::Test {
 protected:
  std::string dir;
  std::string log;

  void SetUp() override {
    resetDoor();
    char tmpl[] = "/tmp/zolvara-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    log = dir + "/zOLVARA.LOG";
    std::snprintf(settings.logPath, sizeof settings.logPath, "%s", log.c_str());
    std::strcpy(session.userFirstName, "Bob");
    std::strcpy(session.userFullName, "Bob Smith");
    std::strcpy(session.userLocation, "Springfield");
    std::strcpy(session.sysopFirstName, "Al");
    settings.saveLog = 1;
    chat.mode = kBotAnswers;
    testSetClock(LocalDateTime{2024, 3, 5, 9, 7, 3, 2}, 0);
  }

  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  void caller(const char* text) {
    std::strcpy(chatText.callerBuffer, text);
    writeLog(LogKind::kCaller, chatText.callerBuffer);
  }
  void answer(const char* text) { writeLog(LogKind::kAnswer, text); }
};

TEST_F(ChatLog, HeaderWithEnglishNamesAndTwoDigitDay) {
  writeLog(LogKind::kHeader, nullptr);
  testSetClock(LocalDateTime{1999, 12, 31, 23, 59, 58, 0}, 0);
  writeLog(LogKind::kHeader, nullptr);  // appended, the first one stays
  EXPECT_EQ(readFile(log), headerText("Bob Smith of Springfield", "Tue Mar 05 09:07:03 2024") +
                               headerText("Bob Smith of Springfield", "Sun Dec 31 23:59:58 1999"));
}

TEST_F(ChatLog, SaveLogOffWritesTheHeaderOnly) {
  settings.saveLog = 0;
  writeLog(LogKind::kHeader, nullptr);
  caller("hello there");
  answer("Hi Bob!\r\n");
  chat.mode = kSysopAnswers;
  answer("it is me");
  EXPECT_EQ(readFile(log), headerText("Bob Smith of Springfield", "Tue Mar 05 09:07:03 2024"));
}

TEST_F(ChatLog, BobWithTheBot) {
  caller("hello there");
  answer("Hi Bob, how are you?\r\n");
  // 70 characters: folded at 62 for the caller (indent 18).
  caller("I would like to talk to the sysop about my upload ratio please, thanks");
  EXPECT_EQ(readFile(log),
            "        User Bob: hello there\n\n"
            "Co-SysOp zOLVARA: Hi Bob, how are you?\r\n"
            "        User Bob: I would like to talk to the sysop about my upload ratio\n"
            "                  please, thanks\n\n");
}

TEST_F(ChatLog, TwelveLetterNameMovesTheBotLabel) {
  std::strcpy(session.userFirstName, "Maximilianus");  // U = 19
  caller("hi");
  // 61 columns for the text after an indent of 19.
  std::string reply = std::string(55, 'x') + " yyyyy zzzz\r\n";
  answer(reply.c_str());
  EXPECT_EQ(readFile(log), "User Maximilianus: hi\n\n"
                           " Co-SysOp zOLVARA: " + std::string(55, 'x') + " yyyyy\n" +
                               std::string(19, ' ') + "zzzz\r\n");
}

TEST_F(ChatLog, SysopAlWithBob) {
  chat.mode = kSysopAnswers;
  caller("are you there?");
  answer("yes, right here");
  EXPECT_EQ(readFile(log), "User Bob: are you there?\n\n"
                           "SysOp Al: yes, right here\n");
}

TEST_F(ChatLog, SysopLabelAlignsAgainstALongerCallerLabel) {
  chat.mode = kSysopAnswers;
  std::strcpy(session.sysopFirstName, "Jo");       // S = 10
  std::strcpy(session.userFirstName, "Christine");  // U = 16
  answer("hello");
  caller("hi");
  EXPECT_EQ(readFile(log), "      SysOp Jo: hello\n"
                           "User Christine: hi\n\n");
}

TEST_F(ChatLog, EmptyLinesWriteNothing) {
  caller("");
  answer("");
  chat.mode = kSysopAnswers;
  caller("");
  answer("");
  EXPECT_EQ(readFile(log), "");
}

TEST_F(ChatLog, LongWordIsCutWithoutLosingCharacters) {
  std::string word;
  for (int i = 0; i < 130; ++i) word += static_cast<char>('a' + i % 26);
  caller(word.c_str());
  std::string indent(18, ' ');
  EXPECT_EQ(readFile(log), "        User Bob: " + word.substr(0, 62) + "\n" + indent +
                               word.substr(62, 62) + "\n" + indent + word.substr(124) + "\n\n");
}

TEST_F(ChatLog, TextAsWideAsTheFoldStaysOnOneLine) {
  std::string text = std::string(30, 'a') + " " + std::string(31, 'b');  // 62 characters
  caller(text.c_str());
  EXPECT_EQ(readFile(log), "        User Bob: " + text + "\n\n");
}

TEST_F(ChatLog, AltCMessageEndsWithTheIndentAndTheNextEntryFollows) {
  answer("* Chat control returned to zOLVARA *|");
  caller("ok");
  EXPECT_EQ(readFile(log), "Co-SysOp zOLVARA: * Chat control returned to zOLVARA *\n" +
                               std::string(18, ' ') + "        User Bob: ok\n\n");
}

TEST_F(ChatLog, ChatEndedCountsAsTheBot) {
  chat.mode = kChatEnded;
  answer("Bye!\r\n");
  EXPECT_EQ(readFile(log), "Co-SysOp zOLVARA: Bye!\r\n");
}

TEST_F(ChatLog, LongestEntryIsWrittenWhole) {
  // 511 bars with a 35-letter sysop name: the widest indent (43), the narrowest fold (37),
  // and a line break for every character.
  std::string name(35, 'N');
  std::strcpy(session.sysopFirstName, name.c_str());
  chat.mode = kSysopAnswers;
  std::string bars(511, '|');
  answer(bars.c_str());
  std::string expect = "SysOp " + name + ": ";
  // Folding cuts the run after every 37 characters: 13 more bars.
  for (int i = 0; i < 511 + 13; ++i) expect += "\n" + std::string(43, ' ');
  expect += "\n";
  EXPECT_EQ(readFile(log), expect);
}

TEST_F(ChatLog, AppendsToAFileWithOtherLetterCase) {
  std::string existing = dir + "/zolvara.log";
  { std::ofstream(existing, std::ios::binary) << "old\n"; }
  caller("hi");
  EXPECT_EQ(readFile(existing), "old\n        User Bob: hi\n\n");
  struct stat st;
  EXPECT_NE(stat(log.c_str(), &st), 0);  // no second log beside it
}

TEST_F(ChatLog, NewFileIsCreatedReadableByAll) {
  mode_t old = umask(0);
  writeLog(LogKind::kHeader, nullptr);
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ChatLog, UnopenableLogLosesTheEntryQuietly) {
  std::snprintf(settings.logPath, sizeof settings.logPath, "%s/missing/zOLVARA.LOG", dir.c_str());
  writeLog(LogKind::kHeader, nullptr);
  caller("hi");
  SUCCEED();
}

// Doors on several nodes share one log: entries from processes writing at once must stay whole.
TEST_F(ChatLog, EntriesFromSeveralProcessesNeverInterleave) {
  constexpr int kWriters = 32;  // a door for every node of a big board
  constexpr int kEntries = 20;
  std::string text;
  for (int i = 0; i < 48; ++i) text += "word" + std::to_string(i % 10) + " ";
  pid_t children[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string mine(text.size(), static_cast<char>('A' + w));
      for (size_t k = 0; k < mine.size(); k += 6) mine[k] = ' ';
      std::strcpy(chatText.callerBuffer, mine.c_str());
      for (int e = 0; e < kEntries; ++e) writeLog(LogKind::kCaller, chatText.callerBuffer);
      _exit(0);
    }
    children[w] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Every entry ends with an empty line; between two ends only one writer's letter appears.
  std::string all = readFile(log);
  size_t start = 0;
  int entries = 0;
  while (start < all.size()) {
    size_t end = all.find("\n\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string entry = all.substr(start, end - start);
    ASSERT_EQ(entry.rfind("        User Bob: ", 0), 0u) << entries;
    char letter = 0;
    for (char ch : entry.substr(18)) {
      if (ch == ' ' || ch == '\n') continue;
      if (!letter) letter = ch;
      ASSERT_EQ(ch, letter) << "entry " << entries;
    }
    ++entries;
    start = end + 2;
  }
  EXPECT_EQ(entries, kWriters * kEntries);
}

// Caller lines of growing length (short enough not to be folded), each of its own letter.
std::vector<std::string> callerEntries(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(std::string(20 + 5 * (i % 9), static_cast<char>('a' + i % 26)));
  return texts;
}

// Writes the entries; then the log must hold nothing but whole ones of them, in order, some
// lost. "whole N of M" or what went wrong.
std::string writeAndCheck(const std::string& log, const std::vector<std::string>& texts) {
  for (const std::string& t : texts) {
    std::strcpy(chatText.callerBuffer, t.c_str());
    writeLog(LogKind::kCaller, chatText.callerBuffer);
  }
  std::string bytes = readFile(log);
  size_t at = 0;
  int whole = 0;
  for (const std::string& t : texts) {
    std::string entry = "        User Bob: " + t + "\n\n";
    if (bytes.compare(at, entry.size(), entry) == 0) {
      at += entry.size();
      ++whole;
    }
  }
  if (at != bytes.size())
    return "torn at byte " + std::to_string(at) + " of " + std::to_string(bytes.size());
  return "whole " + std::to_string(whole) + " of " + std::to_string(texts.size());
}

// At the process's file size limit a write is cut short, then fails with EFBIG: the entry is
// lost whole, the door is not ended by SIGXFSZ, and shorter entries later still fit.
TEST_F(ChatLog, AtTheFileSizeLimitEntriesAreWholeOrLost) {
  std::vector<std::string> texts = callerEntries(40);
  std::string result = inChild([&] {
    ignoreFileSizeSignal();
    struct rlimit limit = {1500, 1500};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    return writeAndCheck(log, texts);
  });
  EXPECT_EQ(result.rfind("whole ", 0), 0u) << result;
  EXPECT_NE(result, "whole 0 of 40");
  EXPECT_NE(result, "whole 40 of 40");
  EXPECT_LE(readFile(log).size(), 1500u);
}

// A small file system that fills up: mounted in a mount namespace of the child's own.
TEST_F(ChatLog, OnAFullDiskEntriesAreWholeOrLost) {
  std::vector<std::string> texts = callerEntries(200);
  std::string result = inChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace: " + std::string(std::strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return "skip: mounts not private: " + std::string(std::strerror(errno));
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=8k") != 0)
      return "skip: no tmpfs: " + std::string(std::strerror(errno));
    return writeAndCheck(log, texts);
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  EXPECT_EQ(result.rfind("whole ", 0), 0u) << result;
  EXPECT_NE(result, "whole 0 of 200");
  EXPECT_NE(result, "whole 200 of 200");  // the disk was full before the end
}

struct FoldCase {
  const char* text;
  int width;
  const char* folded;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << '"' << c.text << "\" at " << c.width; }

class Fold : public ::testing::TestWithParam<FoldCase> {};

TEST_P(Fold, FoldsAtTheLastBlankWithinReach) {
  const FoldCase& c = GetParam();
  char out[64];
  wrapForLog(c.text, c.width, out, sizeof out);
  EXPECT_STREQ(out, c.folded) << '"' << c.text << "\" at " << c.width;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fold,
    ::testing::Values(FoldCase{"", 5, ""}, FoldCase{"abcde", 5, "abcde"},
                      FoldCase{"abc def", 5, "abc|def"},
                      // The blank at position width still counts and is dropped.
                      FoldCase{"abcde fg", 5, "abcde|fg"},
                      FoldCase{"abcdefghijk", 5, "abcde|fghij|k"},
                      // Two blanks at a break: the second piece begins with a blank.
                      FoldCase{"abcd  efg", 4, "abcd| efg"},
                      // The only blank in reach is the first character: an empty piece.
                      FoldCase{"aaaa  bbbb", 4, "aaaa||bbbb"},
                      // A bar already in the text is just a character while folding.
                      FoldCase{"ab|cd ef", 5, "ab|cd|ef"},
                      // Width 0 would never consume the text; it folds as width 1.
                      FoldCase{"abc", 0, "a|b|c"}));

TEST(FoldBuffer, NeverWritesPastTheOutput) {
  char out[8];
  std::memset(out, 'Z', sizeof out);
  wrapForLog("abcdefghijklmnop", 2, out, 6);
  EXPECT_STREQ(out, "ab|cd");
  EXPECT_EQ(out[6], 'Z');
}

}  // namespace
