// What the settings reader tells a sysop about zOLVARA.cfg: each line it cannot take as
// written, with its line number, while the values stay what the door has always made of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/session/findings.h"
#include "door/session/settingsread.h"
#include "harness.h"
#include "tests/support/filebytes.h"
#include "tests/support/tempdir.h"

namespace {

// Writes a settings file into a fresh directory, lets the door read it and compares the findings
// with the expected text. The fixture's read does the whole round: it resets the door, writes the
// file, points the door at it, reads it and joins the findings into one string of "LINE: text"
// lines. The values themselves stay behind in the global settings, where a test can check them
// after the call. An empty string means that the reader found nothing to report.
struct FindingCase {
  std::string cfg;
  const char* findings;  // "LINE: text" each, one a line
};

class SettingsFindings : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    dir = freshTempDir("zolvara-findings");
    // A fatal failure in SetUp skips the test body, so an empty dir never turns the file name in
    // read into one relative to the current directory.
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string read(const std::string& cfg) {
    // The reset must come before the reading: the settings are global, and a value from an earlier
    // case would otherwise pass for the default in this one.
    resetDoor();
    filebytes::writeFile(dir / "zOLVARA.cfg", cfg);
    buildSettingsPaths((dir / "zOLVARA").c_str());
    // The list is static and outlives the call, so it has to be emptied each time or the findings
    // of the case before would be counted again.
    static Findings findings;
    clearFindings(findings);
    readSettings(&findings);
    std::string all;
    for (int i = 0; i < findings.count; ++i) {
      EXPECT_STREQ(findings.items[i].file, settings.configPath);
      all += std::to_string(findings.items[i].line) + ": " + findings.items[i].text + "\n";
    }
    return all;
  }
};

TEST_F(SettingsFindings, EachMistakeNamesItsLine) {
  // Unquoted values lose their blanks and are upper-cased before they are judged, which is why the
  // texts show 'FAST' and '5MS'. For the colours 07 0B 0F this leaves the single number 070B0F:
  // its low 16 bits are 0B0F, and the low byte of that, 0F, is the colour used. With _ between
  // them the numbers stay apart and three are read. A number above 65535 wraps the same way, so
  // 70000 counts as 70000 - 65536 = 4464.
  const FindingCase cases[] = {
      {"# a comment\nzOLVARASpeed = 5\n\n   \nzOLVARAColors=01_0B_0F_09_0F_1F_09_05_70\n", ""},
      {"zOLVARAPageLenght = 3\n",
       "1: unknown key 'zOLVARAPageLenght'; the closest is zOLVARAPageLength\n"},
      {"\n  Page_Alert = x\n", "2: unknown key 'Page_Alert'; the closest is PageAlert\n"},
      {"page alert = \"/bin/true\"\n", ""},  // blanks and case never count in a key
      {"zOLVARASpeed = fast\n", "1: zOLVARASpeed = 'FAST' is not a number; the default stays\n"},
      {"zOLVARASpeed =\n", "1: zOLVARASpeed = '' is not a number; the default stays\n"},
      {"zOLVARASpeed = 5 ms\n", "1: zOLVARASpeed = '5MS': reading stops at 'MS'\n"},
      {"zOLVARASpeed = -4\n", "1: zOLVARASpeed is below 0, and a wait cannot be; 0 is used\n"},
      {"zOLVARASpeed = 70000\n",
       "1: zOLVARASpeed = '70000' holds a number too large for it; only its low 16 bits count\n"},
      {"zOLVARAPageLength = 500\n", "1: zOLVARAPageLength is above 60; 60 is used\n"},
      {"zOLVARAPageLength = -1\n",
       "1: zOLVARAPageLength is below 0 (no page bar at all); 0 is used\n"},
      {"zOLVARAError = 3\n", "1: zOLVARAError is below 10; 10 is used\n"},
      {"EmulateBaudRate = 5\n", "1: EmulateBaudRate is below 10, which emulates no rate; 0 is used\n"},
      {"zOLVARASaveLog = on\n", "1: zOLVARASaveLog = 'ON' is neither YES nor NO; the log stays off\n"},
      {"zOLVARAPageSound = no\nzOLVARASaveLog = Yes\n", ""},
      {"zOLVARAPageSound = 1\n",
       "1: zOLVARAPageSound = '1' is neither YES nor NO; the page rings no bell\n"},
      {"zOLVARAStart = 25\n", "1: zOLVARAStart = 25 is no hour of the day (0 to 24)\n"},
      {"TerminalType = VT100\n",
       "1: TerminalType = 'VT100' is no terminal type (ASCII, ANSI or AVATAR); the drop file's stays\n"},
      {"zOLVARAColors = 07 0B 0F\n",
       "1: zOLVARAColors = '070B0F' gives 1 of its 9 numbers; the others keep their defaults "
       "(write _ between numbers: blanks outside quotes are dropped)\n"
       "1: zOLVARAColors = '070B0F' holds a number too large for it; only its low 16 bits count\n"
       "1: zOLVARAColors: colour 1 (B0F) is more than one byte; only its low byte counts\n"},
      {"zOLVARAColors = 07_0B_0F\n",
       "1: zOLVARAColors = '07 0B 0F' gives 3 of its 9 numbers; the others keep their defaults "
       "(write _ between numbers: blanks outside quotes are dropped)\n"},
      {"zOLVARAWindow = 1_3_11_77\n",
       "1: zOLVARAWindow = 1 3 11 77 does not fit the chat screen (rows 2 to 22, columns 2 to 79, "
       "top above bottom, at most 1000 cells); the default stays\n"},
      {"ClockPos = 24_35\n",
       "1: ClockPos = 24 35 is off the chat screen (rows 1 to 23, columns 1 to 80); the default stays\n"},
      {"zOLVARASpeed = 5\nzolvaraspeed = 6\n",
       "2: zOLVARASpeed is set again; the setting on line 1 is the one used\n"},
      {"zOLVARASpeed 5\n", "1: 'zOLVARASpeed 5' is no setting (KEY = VALUE) and is passed over\n"},
      {"SysopName = \"" + std::string(90, 'x') + "\"\n",
       "1: the value of SysopName is cut to its first 81 characters\n"},
  };
  for (const FindingCase& c : cases) EXPECT_EQ(read(c.cfg), c.findings) << c.cfg;
}

// A line of more than 254 characters is read in pieces; both pieces keep its line number.
TEST_F(SettingsFindings, LinesCountAsTheFileHasThemWithDosLineEndsAndLongLines) {
  std::string cfg = "zOLVARASpeed = 5\r\n# " + std::string(300, 'c') + "\r\nbogus = 1\r\n";
  EXPECT_EQ(read(cfg), "2: '" + std::string(48, 'c') +
                           "' is no setting (KEY = VALUE) and is passed over\n"
                           "3: unknown key 'bogus'; the closest is ClockPos\n");
  EXPECT_EQ(settings.typingDelay, 5);
}

// The findings change nothing: the values are what the door reads without them.
TEST_F(SettingsFindings, ValuesStayWhatTheDoorReads) {
  read("zOLVARAPageLength = 500\nzOLVARAError = 3\nzOLVARASpeed = fast\nTerminalType = VT100\n"
       "zOLVARAWindow = 3_5_10_70\nEmulateBaudRate = 2400\nPageAlert = \"/bin/true\"\n"
       "ConsoleGroup = bbs\n");
  EXPECT_EQ(settings.pageLength, 60);
  EXPECT_EQ(settings.errorLevel, 10);
  EXPECT_EQ(settings.typingDelay, 1);
  EXPECT_FALSE(settings.terminalTypeGiven);
  EXPECT_EQ(settings.botWindow.top, 3);
  EXPECT_EQ(settings.botWindow.right, 70);
  EXPECT_EQ(settings.emulateBaudRate, 2400);
  EXPECT_STREQ(settings.pageAlert, "/bin/true");
  // An unquoted value is upper-cased, while the quoted path above keeps its letters.
  EXPECT_STREQ(settings.consoleGroup, "BBS");
  // Lines count from 1, so 0 can stand for a key the file does not set.
  EXPECT_EQ(settingLine(SettingKey::kPageAlert), 7);
  EXPECT_EQ(settingLine(SettingKey::kSysopName), 0);
}

// A command's path and a group's name keep their '_'; every other value reads it as a blank.
TEST_F(SettingsFindings, PageAlertAndConsoleGroupKeepTheirUnderscore) {
  EXPECT_EQ(read("PageAlert = \"/usr/local/bin/page_sysop --node_1\"\nConsoleGroup = \"z_ops\"\n"
                 "zOLVARAWindow = 3_5_10_70\n"),
            "");
  EXPECT_STREQ(settings.pageAlert, "/usr/local/bin/page_sysop --node_1");
  EXPECT_STREQ(settings.consoleGroup, "z_ops");
  // The window line of the same file still has its _ read as blanks, which gives the four numbers
  // top 3, left 5, bottom 10 and right 70.
  EXPECT_EQ(settings.botWindow.top, 3);
  EXPECT_EQ(settings.botWindow.right, 70);
}

}  // namespace
