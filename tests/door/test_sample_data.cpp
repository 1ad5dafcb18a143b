// The sample data we ship: the page and chat screens clear the caller's screen first, so that
// the BBS's menu never shows through, and the greeting and farewell read right whoever answers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/terminal/display.h"
#include "tests/door/harness.h"
#include "tests/support/filebytes.h"

namespace {

const std::string kData = ZOLVARA_SOURCE_DIR "/data/";

void startCaller(int termMode) {
  startAnsiCaller();
  session.termMode = static_cast<TerminalType>(termMode);
  loadColors();
  std::strcpy(session.bbsName, "Harbor Light BBS");
  std::strcpy(session.userFirstName, "Dennis");
  std::strcpy(session.userFullName, "Dennis Ruiz");
  std::strcpy(session.sysopFullName, "Marta Kovacs");
}

// Every cell of the local screen, which mirrors the caller's: characters and attributes.
std::string screenCells() {
  std::string all;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) {
      all += static_cast<char>(localScreen.cells[r][c].ch);
      all += static_cast<char>(localScreen.cells[r][c].attr);
    }
  return all;
}

// Where two screens of screenCells differ first, as "row R column C", or "" when they agree.
std::string firstDifference(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i])
      return "row " + std::to_string(i / 2 / kScreenColumns + 1) + " column " +
             std::to_string(i / 2 % kScreenColumns + 1) + (i % 2 ? " attribute" : " character");
  return a.size() == b.size() ? "" : "sizes";
}

// What the caller's screen showed before: a host's menu in colour on every row.
void drawHostMenu() {
  setColor(0x1E);
  for (int r = 1; r <= kScreenRows; ++r) {
    gotoXY(r, 1);
    sendText("%s", "[M]essages [F]iles [D]oors [C]hat with the sysop [G]oodbye ........");
  }
}

TEST(SampleScreens, ClearTheCallersScreenFirst) {
  const struct {
    int termMode;
    const char* extension;
  } terminals[] = {{1, ".ANS"}, {2, ".AVT"}, {3, ".AVT"}};
  for (const char* screen : {"dEDUZIVO", "zOLVARA"}) {
    for (const auto& t : terminals) {
      SCOPED_TRACE(std::string(screen) + t.extension + " termMode " + std::to_string(t.termMode));
      const std::string path = kData + screen + t.extension;
      startCaller(t.termMode);
      ASSERT_EQ(showDisplayFile(path.c_str()), 0);
      const std::string onBlank = screenCells();
      const std::string sentOnBlank = testLineSent();

      startCaller(t.termMode);
      drawHostMenu();
      testLineClearSent();
      ASSERT_EQ(showDisplayFile(path.c_str()), 0);
      EXPECT_EQ(firstDifference(screenCells(), onBlank), "") << "the menu shows through";
      EXPECT_EQ(testLineSent(), sentOnBlank);
    }
  }
}

// An ASCII terminal has one way to clear: the form feed, the same the door sends itself.
TEST(SampleScreens, AsciiScreensStartWithAFormFeed) {
  for (const char* screen : {"dEDUZIVO", "zOLVARA"}) {
    SCOPED_TRACE(screen);
    startCaller(0);
    ASSERT_EQ(showDisplayFile((kData + screen + ".ASC").c_str()), 0);
    ASSERT_FALSE(testLineSent().empty());
    EXPECT_EQ(testLineSent()[0], '\f');
    // Nothing but text, line ends and the form feed goes to an ASCII caller.
    for (unsigned char ch : testLineSent())
      EXPECT_TRUE(ch == '\f' || ch == '\r' || ch == '\n' || ch >= 0x20) << int(ch);
  }
}

using filebytes::readFile;

// The replies of a group of the sample script, up to the blank line after it.
std::vector<std::string> repliesOf(const std::string& script, const std::string& header) {
  std::vector<std::string> replies;
  size_t at = script.find(header + "\r\n");
  if (at == std::string::npos) return replies;
  at += header.size() + 2;
  for (;;) {
    size_t end = script.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    replies.push_back(script.substr(at, end - at));
    at = end + 2;
  }
  return replies;
}

// The greeting and the farewell are typed into the bot window also when the sysop took the
// page, under the sysop's name: none of them may speak of the sysop as someone else, or of
// the Co-SysOp as the one typing.
TEST(SampleScript, GreetingAndFarewellReadRightForTheSysopToo) {
  const std::string script = readFile(kData + "zOLVARA.TXT");
  for (const char* group : {"[OPENING DIALOG]", "[ENDING DIALOG]"}) {
    SCOPED_TRACE(group);
    const std::vector<std::string> replies = repliesOf(script, group);
    EXPECT_GE(replies.size(), 3u);
    for (const std::string& reply : replies) {
      EXPECT_EQ(reply.find("@Y"), std::string::npos) << reply;
      EXPECT_EQ(reply.find("Co-SysOp"), std::string::npos) << reply;
      EXPECT_EQ(reply.find("I'm the"), std::string::npos) << reply;
    }
  }
}

}  // namespace
