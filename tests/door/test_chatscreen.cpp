// The chat screen: frames or the sysop's picture, labels, cleared windows, status lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/chat/chatscreen.h"
#include "door/session/records.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "tests/door/harness.h"

namespace {

const std::string kEsc = "\x1b";

void startChatCaller() {
  startAnsiCaller();
  session.baudRate = 9600;
  session.securityLevel = 50;
  std::strcpy(session.userFullName, "Dennis Ruiz");
  std::strcpy(session.userLocation, "Tidewater, Va");
  std::strcpy(session.sysopFullName, "Marta Kovacs");
  chat.mode = kBotAnswers;
}

std::string padded(std::string s) {
  s.resize(kScreenColumns, ' ');
  return s;
}

std::string overlay(std::string row, int column, const std::string& text) {
  row.replace(column - 1, text.size(), text);
  return row;
}

std::string frameTop() { return " \xDA" + std::string(75, '\xC4') + "\xBF  "; }
std::string frameSide() { return " \xB3" + std::string(75, ' ') + "\xB3  "; }
std::string frameBottom() { return " \xC0" + std::string(75, '\xC4') + "\xD9  "; }

const char kStatusTwo[] =
    " [ALT C] Toggle SysOp/zOLVARA Chat      [Up/Down Arrows] Change Time Remaining ";

TEST(ChatScreen, BuiltInLayoutOnTheLocalScreen) {
  startChatCaller();
  drawChatScreen();

  std::string expected[26];
  expected[1] = padded(std::string(19, ' ') + "[zOLVARA v1.04]");
  expected[2] = padded("");
  expected[3] = overlay(frameTop(), 8, "[Co-SysOp: zOLVARA]");
  for (int r = 4; r <= 11; ++r) expected[r] = frameSide();
  expected[12] = frameBottom();
  expected[13] = padded(
      "  [CTRL R]  Redraw screen    [CTRL W]  Clear window    [ESC]  Exit CHAT mode");
  expected[14] = overlay(frameTop(), 8, "[User: Dennis Ruiz]");
  for (int r = 15; r <= 22; ++r) expected[r] = frameSide();
  expected[23] = frameBottom();
  expected[24] =
      padded(" Dennis Ruiz                    \xB3 Tidewater, Va        \xB3 09600 \xB3 Security: 050 ");
  expected[25] = padded(kStatusTwo);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(screenRow(r), expected[r]) << "row " << r;

  // Colours: frames slot 0, windows in their text colours, status lines black on grey.
  EXPECT_EQ(localScreen.cells[2][1].attr, 0x01);
  EXPECT_EQ(localScreen.cells[3][2].attr, 0x09);
  EXPECT_EQ(localScreen.cells[14][76].attr, 0x1F);
  EXPECT_EQ(localScreen.cells[23][0].attr, 112);
  EXPECT_EQ(localScreen.cells[24][78].attr, 112);
  // The mirror now stays above the status lines.
  EXPECT_EQ(localScreen.winTop, 1);
  EXPECT_EQ(localScreen.winBottom, 23);
  EXPECT_TRUE(line.statusDisplayOn);
}

TEST(ChatScreen, StatusLinesNeverReachTheCaller) {
  startChatCaller();
  drawChatScreen();
  const std::string& sent = testLineSent();
  EXPECT_EQ(sent.find("Security"), std::string::npos);
  EXPECT_EQ(sent.find("ALT C"), std::string::npos);
  EXPECT_EQ(sent.find("Tidewater"), std::string::npos);
  EXPECT_EQ(sent.rfind(kEsc + "[0;2;37;40m" + kEsc + "[2J", 0), 0u);
}

TEST(ChatScreen, SysopLabelWhenTheSysopAnswers) {
  startChatCaller();
  chat.mode = kSysopAnswers;
  drawChatScreen();
  EXPECT_EQ(screenRow(3), overlay(frameTop(), 8, "[SysOp: Marta Kovacs]"));
}

TEST(ChatScreen, KeepsWindowCursorsColourAndCursor) {
  startChatCaller();
  drawChatScreen();
  chat.botWindow.cursorRow = 5;
  chat.botWindow.cursorColumn = 9;
  chat.userWindow.cursorRow = 17;
  chat.userWindow.cursorColumn = 4;
  setColor(0x1F);
  gotoXY(16, 10);
  testLineClearSent();

  drawChatScreen();
  EXPECT_EQ(chat.botWindow.cursorRow, 5);
  EXPECT_EQ(chat.botWindow.cursorColumn, 9);
  EXPECT_EQ(chat.userWindow.cursorRow, 17);
  EXPECT_EQ(chat.userWindow.cursorColumn, 4);
  const std::string tail = kEsc + "[0;1;37;44m" + kEsc + "[16;10H";
  const std::string& sent = testLineSent();
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  EXPECT_EQ(localScreen.cursorRow, 16);
  EXPECT_EQ(localScreen.cursorColumn, 10);
  EXPECT_EQ(line.terminal.currentAttr, 0x1F);
  EXPECT_EQ(screenRow(24).substr(0, 12), " Dennis Ruiz");
}

TEST(ChatScreen, DisplayFileStandsInForFramesAndHelp) {
  startChatCaller();
  std::strcpy(settings.chatScreenBase, ZOLVARA_TEST_DATA "/chat/zOLVARA");
  drawChatScreen();
  EXPECT_EQ(screenRow(2), padded("  Chat with Dennis Ruiz"));
  EXPECT_EQ(screenRow(1), padded(std::string(19, ' ') + "[zOLVARA v1.04]"));
  EXPECT_EQ(screenRow(3), padded("       [Co-SysOp: zOLVARA]"));
  EXPECT_EQ(screenRow(13), padded(""));
  EXPECT_EQ(screenRow(14), padded("       [User: Dennis Ruiz]"));
  // The file's end draws the time field; the windows are cleared in their colours.
  EXPECT_EQ(screenRow(23), padded(std::string(34, ' ') + "[060 min]"));
  EXPECT_EQ(localScreen.cells[3][2].attr, 0x09);
  EXPECT_EQ(localScreen.cells[14][2].attr, 0x1F);
}

TEST(ChatScreen, FirstStatusLineAlwaysFitsOneRow) {
  struct Case {
    const char* name;
    const char* city;
    int baud;
    int security;
    const char* line;
  } cases[] = {
      {"Dennis Ruiz", "Tidewater, Va", 9600, 50,
       " Dennis Ruiz                    \xB3 Tidewater, Va        \xB3 09600 \xB3 Security: 050 "},
      {"Bartholomew Fitzgerald-Huntington", "Saint Petersburg Beach", 2400, 5,
       " Bartholomew Fitzgerald-Hunting \xB3 Saint Petersburg Bea \xB3 02400 \xB3 Security: 005 "},
      // Wider numbers take their room from the name.
      {"Bartholomew Fitzgerald-Huntington", "Lee", -27136, 32767,
       " Bartholomew Fitzgerald-Hunt \xB3 Lee                  \xB3 -27136 \xB3 Security: 32767 "},
      // Rates as hosts write them: five digits in the usual room, a sixth from the name.
      {"Dennis Ruiz", "Tidewater, Va", 57600, 50,
       " Dennis Ruiz                    \xB3 Tidewater, Va        \xB3 57600 \xB3 Security: 050 "},
      {"Bartholomew Fitzgerald-Huntington", "Saint Petersburg Beach", 115200, 5,
       " Bartholomew Fitzgerald-Huntin \xB3 Saint Petersburg Bea \xB3 115200 \xB3 Security: 005 "},
      {"Bartholomew Fitzgerald-Huntington", "Lee", 2147483647, 32767,
       " Bartholomew Fitzgerald- \xB3 Lee                  \xB3 2147483647 \xB3 Security: 32767 "},
      {"Al", "X", -32768, -32768,
       " Al                         \xB3 X                    \xB3 -32768 \xB3 Security: -32768 "},
  };
  for (const Case& c : cases) {
    char line[96];
    std::strcpy(session.userFullName, c.name);
    std::strcpy(session.userLocation, c.city);
    session.baudRate = c.baud;
    session.securityLevel = c.security;
    formatStatusLine(line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
    EXPECT_EQ(std::strlen(line), 79u) << c.name;
  }

  startChatCaller();
  std::strcpy(session.userFullName, "Bartholomew Fitzgerald-Huntington");
  std::strcpy(session.userLocation, "Saint Petersburg Beach");
  session.baudRate = -27136;
  session.securityLevel = 32767;
  drawChatScreen();
  EXPECT_EQ(screenRow(24)[79], ' ');
  EXPECT_EQ(screenRow(25), padded(kStatusTwo));
  EXPECT_EQ(screenRow(23), frameBottom());
}

TEST(ChatScreen, ConfiguredWindowsMoveFramesAndLabels) {
  startChatCaller();
  chat.botWindow = {3, 5, 8, 40, 3, 5};
  chat.userWindow = {16, 5, 21, 60, 16, 5};
  settings.botNamePos = {2, 45};
  settings.userNamePos = {15, 10};
  drawChatScreen();
  auto at = [](int row, int column) { return localScreen.cells[row - 1][column - 1].ch; };
  EXPECT_EQ(at(2, 4), 0xDA);
  EXPECT_EQ(at(2, 41), 0xBF);
  EXPECT_EQ(at(9, 4), 0xC0);
  EXPECT_EQ(at(9, 41), 0xD9);
  EXPECT_EQ(at(15, 4), 0xDA);
  EXPECT_EQ(at(22, 61), 0xD9);
  EXPECT_EQ(screenRow(2).substr(44, 19), "[Co-SysOp: zOLVARA]");
  EXPECT_EQ(screenRow(15).substr(9, 19), "[User: Dennis Ruiz]");
  EXPECT_EQ(screenRow(13).substr(2, 8), "[CTRL R]");
  EXPECT_EQ(screenRow(1).substr(19, 15), "[zOLVARA v1.04]");
  EXPECT_EQ(localScreen.cells[20][59].attr, 0x1F);
}

}  // namespace
