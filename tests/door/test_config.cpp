// zOLVARA.cfg as sysops write it: any case, blanks anywhere, quotes, DOS line ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/session/settingsfile.h"
#include "harness.h"
#include "tests/support/tempdir.h"

namespace {

class ConfigDir : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    resetDoor();
    dir = freshTempDir("zolvara-config");
    ASSERT_FALSE(dir.empty());
    writeFile("zOLVARA.KWD", oneGroupTable());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void load(const std::string& cfg) {
    writeFile("zOLVARA.cfg", cfg);
    loadConfiguration(path("zOLVARA").c_str());
  }
  // A 202-byte table: one group, the rest of the door's table stays zero.
  static std::string oneGroupTable() {
    KeywordGroup g{};
    g.keywordCount = 1;
    g.responseCount = 1;
    std::strcpy(g.keywords[0], "HELLO");
    g.responseOffsets[0] = 0;
    uint8_t record[kGroupRecordSize];
    encodeGroup(g, record);
    return std::string(reinterpret_cast<char*>(record), sizeof record);
  }
};

std::string normalized(const std::string& text) {
  char buffer[300];
  std::strcpy(buffer, text.c_str());
  normalizeConfigLine(buffer);
  return buffer;
}

}  // namespace

TEST(NormalizeConfigLine, QuotesCaseBlanksAndUnderscores) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"  zolvaraspeed = 5 \n", "ZOLVARASPEED=5"},
      {"Key\t=\t\"Mixed Case\"\n", "KEY=Mixed Case"},
      {"A=\"x\"\"y\"", "A=x\"Y"},             // doubled quote, then outside the quotes
      {"A=\"x\"\"\"", "A=x\""},
      {"A=\"\"", "A="},
      {"A=\"open \tvalue\n", "A=open \tvalue\n"},  // never closed: runs to the end
      {"A=1_2_3", "A=1 2 3"},
      {"A=\"a_b\"", "A=a b"},                  // underscores turn into blanks inside quotes too
      {"A=x\r", "A=X\r"},                      // a lone CR is an ordinary byte
      {"n\x80\xe9\"\x82z\"", "N\x80\xe9\x82z"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalized(c.in), c.out) << "input: " << c.in;
}

TEST_F(ConfigDir, LookupSettingResults) {
  struct Case {
    const char* file;
    const char* key;
    int result;
    const char* value;
  };
  const std::string longValue(100, 'v');
  const std::string cut = std::string(81, 'V');
  const std::string longLine = "A=" + longValue + "\n";
  const Case cases[] = {
      {"A=1\n", "B", -1, nullptr},
      {"zOLVARASpeedX=5\nzOLVARASpeed 6\n", "zOLVARASpeed", -1, nullptr},
      {"zOLVARASPEED=5\n", " zolvara speed ", 0, "5"},
      {"A=b=c\n", "a", 0, "B=C"},                  // the value may hold "="
      {"A=1\nA=2\n", "A", 0, "1"},                 // the first line wins
      {"#A=1\nA=2\n", "A", 0, "2"},
      {" #A=1\n", "#A", 0, "1"},                    // only the very first character comments
      {"#A=1\n", "#A", -1, nullptr},
      {"A=\"yes\n", "A", 0, "yes\n"},              // an open quote keeps the line end
      {"A=\"yes\"\r\n", "A", 0, "yes"},
      {"A=\r\n", "A", 0, ""},
      {longLine.c_str(), "A", 0, cut.c_str()},     // cut to 81 characters
  };
  for (const Case& c : cases) {
    writeFile("zOLVARA.cfg", c.file);
    char value[kValueSize];
    std::memset(value, '!', sizeof value);
    value[kValueSize - 1] = 0;
    EXPECT_EQ(lookupSetting(path("zOLVARA.cfg").c_str(), c.key, value), c.result) << c.file;
    if (c.value)
      EXPECT_STREQ(value, c.value) << c.file;
    else
      EXPECT_EQ(value[0], '!') << "value written for " << c.file;
  }
  char value[kValueSize] = "untouched";
  EXPECT_EQ(lookupSetting(path("none.cfg").c_str(), "A", value), -2);
  EXPECT_STREQ(value, "untouched");
}

// A line longer than 254 characters is split there and its rest read as a line of its own.
TEST_F(ConfigDir, LongLinesSplitAt254) {
  char value[kValueSize];
  writeFile("zOLVARA.cfg", "#" + std::string(253, 'x') + "zOLVARAError=30\n");
  EXPECT_EQ(lookupSetting(path("zOLVARA.cfg").c_str(), "zOLVARAError", value), 0);
  EXPECT_STREQ(value, "30");
  writeFile("zOLVARA.cfg", "#" + std::string(252, 'x') + "zOLVARAError=30\n");
  EXPECT_EQ(lookupSetting(path("zOLVARA.cfg").c_str(), "zOLVARAError", value), -1);
}

namespace {

struct Expected {
  int typingDelay = 1;
  int errorLevel = 15;
  int pageLength = 20;
  int pageSound = 1;
  int pageStartHour = 0;
  int pageEndHour = 24;
  int saveLog = 0;
};

void expectSettings(const Expected& e, const char* name) {
  EXPECT_EQ(settings.typingDelay, e.typingDelay) << name;
  EXPECT_EQ(settings.errorLevel, e.errorLevel) << name;
  EXPECT_EQ(settings.pageLength, e.pageLength) << name;
  EXPECT_EQ(settings.pageSound, e.pageSound) << name;
  EXPECT_EQ(settings.pageStartHour, e.pageStartHour) << name;
  EXPECT_EQ(settings.pageEndHour, e.pageEndHour) << name;
  EXPECT_EQ(settings.saveLog, e.saveLog) << name;
  EXPECT_EQ(settings.groupsInUse, 200) << name;
}

}  // namespace

TEST_F(ConfigDir, SettingsFromFiles) {
  struct Case {
    const char* name;
    const char* cfg;  // nullptr: no configuration file at all
    Expected expected;
  };
  const Case cases[] = {
      {"missing file", nullptr, {}},
      {"empty file", "", {}},
      {"any case and blanks",
       "zolvaraspeed = 5\nZOLVARA ERROR=20\n  zOLVARA PageLength\t= 30\nzOlVaRaStArT=8\n",
       {.typingDelay = 5, .errorLevel = 20, .pageLength = 30, .pageStartHour = 8}},
      {"quoted keys count only in upper case", "\"zOLVARASpeed\"=5\n\"ZOLVARAERROR\"=25\n",
       {.errorLevel = 25}},
      {"key without = right after it", "zOLVARASpeed 7\nzOLVARASpeedy=9\nzOLVARASpeed=8\n",
       {.typingDelay = 8}},
      {"first line wins, comments skipped", "#zOLVARAError=11\nzOLVARAError=12\nzOLVARAError=40\n",
       {.errorLevel = 12}},
      {"yes and no", "zOLVARASaveLog=yes\nzOLVARAPageSound=NO\n", {.pageSound = 0, .saveLog = 1}},
      {"other values", "zOLVARASaveLog=YESS\nzOLVARAPageSound=maybe\n", {.pageSound = 0}},
      {"blanks vanish from yes", "zOLVARASaveLog = Y E S\nzOLVARAPageSound=\"yes\"\n",
       {.saveLog = 1}},
      {"yes in quotes keeps blanks", "zOLVARASaveLog=\"YES \"\n", {}},
      {"clamps up", "zOLVARAPageLength=100\nzOLVARAError=3\n", {.errorLevel = 10, .pageLength = 60}},
      {"clamps at the limits", "zOLVARAPageLength=60\nzOLVARAError=10\n",
       {.errorLevel = 10, .pageLength = 60}},
      {"negatives", "zOLVARAPageLength=-5\nzOLVARAError=-1\nzOLVARASpeed=-4\n",
       {.typingDelay = 0, .errorLevel = 10, .pageLength = -5}},
      {"numbers as a formatted scan", "zOLVARAStart=+8\nzOLVARAEnd= 22abc\nzOLVARASpeed=abc\n",
       {.pageStartHour = 8, .pageEndHour = 22}},
      {"low 16 bits of large numbers", "zOLVARAStart=70000\nzOLVARAEnd=-70000\n",
       {.pageStartHour = 4464, .pageEndHour = -4464}},
      {"CR LF", "zOLVARASaveLog=YES\r\nzOLVARASpeed=3\r\nzOLVARAPageSound=NO\r\nzOLVARAEnd=20\r\n",
       {.typingDelay = 3, .pageSound = 0, .pageEndHour = 20, .saveLog = 1}},
  };
  for (const Case& c : cases) {
    resetRecords();
    std::filesystem::remove(path("zOLVARA.cfg"));
    if (c.cfg) writeFile("zOLVARA.cfg", c.cfg);
    loadConfiguration(path("zOLVARA").c_str());
    expectSettings(c.expected, c.name);
  }
}

// A whole configuration as a sysop keeps it: DOS line ends, comments, aligned "=".
TEST_F(ConfigDir, SysopFile) {
  std::filesystem::copy_file(std::string(ZOLVARA_TEST_DATA) + "/config/nightowl.cfg",
                             path("zOLVARA.cfg"));
  session.termMode = TerminalType::kAvatar;
  loadConfiguration(path("zOLVARA").c_str());
  loadColors();
  loadLayout();
  expectSettings({.typingDelay = 25, .errorLevel = 40, .pageLength = 30, .pageSound = 0,
                  .pageStartHour = 8, .pageEndHour = 23, .saveLog = 1},
                 "nightowl.cfg");
  EXPECT_EQ(session.baudRate, 9600);
  EXPECT_EQ(line.emulateBaudRate, 9600);
  const int colors[kColorSlots] = {0x09, 0x0E, 0x07, 0x0B, 0x0F, 0x1E, 0x0A, 0x05, 0x70};
  for (int slot = 0; slot < kColorSlots; ++slot) {
    EXPECT_EQ(settings.colorAttributes[slot], colors[slot]) << slot;
    EXPECT_EQ(std::string(settings.colorStrings[slot]),
              std::string("\x16\x01") + static_cast<char>(colors[slot]))
        << slot;
  }
  EXPECT_EQ(chat.botWindow.top, 3);
  EXPECT_EQ(chat.botWindow.bottom, 10);
  EXPECT_EQ(chat.userWindow.top, 14);
  EXPECT_EQ(chat.userWindow.bottom, 21);
  EXPECT_EQ(chat.userWindow.cursorRow, 14);
  EXPECT_EQ(settings.botNamePos.row, 2);
  EXPECT_EQ(settings.userNamePos.row, 13);
  EXPECT_EQ(settings.clockPos.row, 22);
  EXPECT_EQ(settings.clockPos.column, 35);
}

// The rate is only emulated without a line; a rate that gives no per-character delay
// (below 10, negative) counts as none.
TEST_F(ConfigDir, EmulateBaudRate) {
  struct Case {
    bool local;
    const char* cfg;
    int baudAfter;
    int emulateAfter;
  };
  const Case cases[] = {
      {true, "", 0, 0},
      {true, "EmulateBaudRate=2400\n", 2400, 2400},
      {true, "emulatebaudrate = 10\n", 10, 10},
      {true, "EmulateBaudRate=9\n", 0, 0},
      {true, "EmulateBaudRate=-9\n", 0, 0},
      {true, "EmulateBaudRate=-300\n", 0, 0},
      {false, "EmulateBaudRate=2400\n", 9600, 0},
      {false, "", 9600, 0},
  };
  for (const Case& c : cases) {
    resetDoor();
    line.localMode = c.local;
    session.baudRate = 9600;
    load(c.cfg);
    EXPECT_EQ(session.baudRate, c.baudAfter) << c.cfg << " local " << c.local;
    EXPECT_EQ(line.emulateBaudRate, c.emulateAfter) << c.cfg << " local " << c.local;
  }
}

TEST_F(ConfigDir, PathsNamesAndTable) {
  std::strcpy(session.bbsName, "THE BOARD");
  std::strcpy(session.sysopFirstName, "AL");
  std::strcpy(session.sysopFullName, "AL O'NEIL");
  std::strcpy(session.userFirstName, "jOHN");
  std::strcpy(session.userFullName, "jOHN SMITH-JONES");
  std::strcpy(session.userLocation, "NEW  YORK");
  load("");
  EXPECT_EQ(std::string(settings.programDir), dir + "/");
  EXPECT_EQ(std::string(settings.configPath), dir + "/zOLVARA.cfg");
  EXPECT_EQ(std::string(settings.kwdPath), dir + "/zOLVARA.KWD");
  EXPECT_EQ(std::string(settings.ndxPath), dir + "/zOLVARA.NDX");
  EXPECT_EQ(std::string(settings.logPath), dir + "/zOLVARA.LOG");
  EXPECT_EQ(std::string(settings.chatScreenBase), dir + "/zOLVARA");
  EXPECT_EQ(std::string(settings.pageScreenBase), dir + "/dEDUZIVO");

  EXPECT_STREQ(session.bbsName, "THE BOARD");
  EXPECT_STREQ(session.sysopFirstName, "Al");
  EXPECT_STREQ(session.sysopFullName, "Al O'neil");
  EXPECT_STREQ(session.userFirstName, "John");
  EXPECT_STREQ(session.userFullName, "John Smith-jones");
  EXPECT_STREQ(session.userLocation, "New  York");

  EXPECT_EQ(doorGroup(0).keywordCount, 1);
  EXPECT_STREQ(doorGroup(0).keywords[0], "HELLO");
  EXPECT_EQ(countWord(doorGroup(1)), 0);
  EXPECT_EQ(settings.groupsInUse, 200);
}

// A sysop may copy the files with another letter case.
TEST_F(ConfigDir, FilesFoundInAnyCase) {
  std::filesystem::rename(path("zOLVARA.KWD"), path("zolvara.kwd"));
  writeFile("ZOLVARA.CFG", "zOLVARASpeed=9\n");
  loadConfiguration(path("zOLVARA").c_str());
  EXPECT_EQ(settings.typingDelay, 9);
  EXPECT_STREQ(doorGroup(0).keywords[0], "HELLO");
}

// Without a directory in the program's path the files are looked up in the current one.
TEST_F(ConfigDir, ProgramWithoutDirectory) {
  writeFile("zOLVARA.cfg", "zOLVARASpeed=6\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  loadConfiguration("zOLVARA");
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_STREQ(settings.programDir, "");
  EXPECT_STREQ(settings.kwdPath, "zOLVARA.KWD");
  EXPECT_STREQ(settings.configPath, "zOLVARA.cfg");
  EXPECT_EQ(settings.typingDelay, 6);
}

namespace {

int exitStatusOf(const char* programPath) {
  try {
    loadConfiguration(programPath);
  } catch (const TestExit& e) {
    return e.status;
  }
  return -1;
}

}  // namespace

TEST_F(ConfigDir, MissingKeywordTableIsFatal) {
  std::filesystem::remove(path("zOLVARA.KWD"));
  EXPECT_EQ(exitStatusOf(path("zOLVARA").c_str()), 6);
}

// A directory too long for the path fields must not open files by cut names.
TEST_F(ConfigDir, DirectoryTooLongForThePaths) {
  // The longest name built on the directory is "dEDUZIVO.ANS", 12 characters.
  const size_t longestDir = kPathSize - 1 - 12;  // with its trailing '/'
  std::string tooLong = dir + "/" + std::string(longestDir - dir.size() - 1, 'd');
  ASSERT_EQ(tooLong.size(), longestDir);  // one more with the '/'
  std::filesystem::create_directories(tooLong);
  std::ofstream(tooLong + "/zOLVARA.KWD", std::ios::binary) << oneGroupTable();
  EXPECT_EQ(exitStatusOf((tooLong + "/zOLVARA").c_str()), 6);
  EXPECT_STREQ(settings.kwdPath, "");
  EXPECT_STREQ(settings.configPath, "");

  resetDoor();
  std::string fits = tooLong.substr(0, tooLong.size() - 1);
  std::filesystem::create_directories(fits);
  std::ofstream(fits + "/zOLVARA.KWD", std::ios::binary) << oneGroupTable();
  loadConfiguration((fits + "/zOLVARA").c_str());
  EXPECT_EQ(std::string(settings.kwdPath), fits + "/zOLVARA.KWD");
  EXPECT_EQ(std::string(settings.pageScreenBase) + ".ANS", fits + "/dEDUZIVO.ANS");
}

TEST_F(ConfigDir, ColorsForTheCallersTerminal) {
  struct Case {
    const char* name;
    const char* cfg;
    int attributes[kColorSlots];
  };
  const Case cases[] = {
      {"defaults", "", {0x01, 0x0B, 0x0F, 0x09, 0x0F, 0x1F, 0x09, 0x05, 0x70}},
      {"underscores", "zOLVARAColors = 07_17_27_37_47_57_67_71_4e\n",
       {0x07, 0x17, 0x27, 0x37, 0x47, 0x57, 0x67, 0x71, 0x4E}},
      {"plain blanks run together", "zOLVARAColors = 07 0B 0F\n",
       {0x0B0F, 0x0B, 0x0F, 0x09, 0x0F, 0x1F, 0x09, 0x05, 0x70}},
      {"blanks in quotes", "zOLVARAColors=\"1E 0b\"\n",
       {0x1E, 0x0B, 0x0F, 0x09, 0x0F, 0x1F, 0x09, 0x05, 0x70}},
      {"stops at a non-number", "zOLVARAColors=1E_XY_0B\n",
       {0x1E, 0x0B, 0x0F, 0x09, 0x0F, 0x1F, 0x09, 0x05, 0x70}},
  };
  for (int mode = 0; mode <= 3; ++mode) {
    for (const Case& c : cases) {
      resetDoor();
      session.termMode = static_cast<TerminalType>(mode);
      load(c.cfg);
      loadColors();
      for (int slot = 0; slot < kColorSlots; ++slot) {
        EXPECT_EQ(settings.colorAttributes[slot], c.attributes[slot]) << c.name << " " << slot;
        char expected[kColorStringSize];
        colorSequence(static_cast<uint8_t>(c.attributes[slot] & 0xFF), expected);
        EXPECT_STREQ(settings.colorStrings[slot], expected) << c.name << " " << slot;
        if (mode == 0) {
          EXPECT_STREQ(settings.colorStrings[slot], "") << c.name;
        }
      }
    }
  }
  // AVATAR's colour code is byte-exact: 16h 01h and the attribute.
  resetDoor();
  session.termMode = TerminalType::kAvatar;
  load("zOLVARAColors=0_0_0_0_0_5A\n");
  loadColors();
  EXPECT_STREQ(settings.colorStrings[5], "\x16\x01\x5A");
  EXPECT_STREQ(settings.colorStrings[6], "\x16\x01\x09");
}

namespace {

struct Rect {
  int top, left, bottom, right;
};

void expectWindow(const ChatWindow& w, Rect r, const std::string& name) {
  EXPECT_EQ(w.top, r.top) << name;
  EXPECT_EQ(w.left, r.left) << name;
  EXPECT_EQ(w.bottom, r.bottom) << name;
  EXPECT_EQ(w.right, r.right) << name;
  EXPECT_EQ(w.cursorRow, r.top) << name;
  EXPECT_EQ(w.cursorColumn, r.left) << name;
}

}  // namespace

// A window must fit the chat screen with its frame (rows 1 to 23 above the sysop's status
// lines, columns 1 to 80) and fit the 1000-cell images; otherwise the default stays.
TEST_F(ConfigDir, WindowRectangles) {
  const Rect bot{4, 3, 11, 77}, user{15, 3, 22, 77};
  struct Case {
    const char* value;
    Rect expected;  // for the bot window
  };
  const Case cases[] = {
      {"3_5_10_70", {3, 5, 10, 70}},
      {"5", {5, 3, 11, 77}},              // the numbers it lacks keep their defaults
      {"\"6 4 9 60\"", {6, 4, 9, 60}},
      {"2_3_11_77", {2, 3, 11, 77}},      // the frame on row 1
      {"4_2_11_79", {4, 2, 11, 79}},      // the frame on columns 1 and 80
      {"14_3_22_77", {14, 3, 22, 77}},    // the frame on row 23
      {"2_2_21_51", {2, 2, 21, 51}},      // exactly 1000 cells
      {"1_3_11_77", bot},                 // frame off the screen
      {"4_1_11_77", bot},
      {"4_3_23_77", bot},                 // on the status lines
      {"4_3_11_80", bot},
      {"12", bot},                        // bottom above top
      {"4_50_11_40", bot},
      {"2_2_14_78", bot},                 // 1001 cells
      {"2_2_22_79", bot},                 // 1638 cells
      {"x_5", bot},
  };
  for (const Case& c : cases) {
    resetDoor();
    load(std::string("zOLVARAWindow=") + c.value + "\n");
    loadLayout();
    expectWindow(chat.botWindow, c.expected, c.value);
    expectWindow(chat.userWindow, user, c.value);
  }
  resetDoor();
  load("uSeRwInDoW = 14_4_21_76\nzOLVARAWindow=3_4_12_76\n");
  loadLayout();
  expectWindow(chat.botWindow, {3, 4, 12, 76}, "both");
  expectWindow(chat.userWindow, {14, 4, 21, 76}, "both");
}

TEST_F(ConfigDir, LabelAndClockPositions) {
  struct Case {
    const char* cfg;
    ScreenPos bot, user, clock;
  };
  const Case cases[] = {
      {"", {3, 8}, {14, 8}, {23, 35}},
      {"zOLVARAnamePos=2_10\nUSERnamePos = 13 _ 9\nClockPos=20\n", {2, 10}, {13, 9}, {20, 35}},
      {"ClockPos=24_35\nzOLVARAnamePos=0_5\nUSERnamePos=5_81\n", {3, 8}, {14, 8}, {23, 35}},
      {"ClockPos=23_80\nzOLVARAnamePos=1_1\n", {1, 1}, {14, 8}, {23, 80}},
  };
  for (const Case& c : cases) {
    resetDoor();
    load(c.cfg);
    loadLayout();
    EXPECT_EQ(settings.botNamePos.row, c.bot.row) << c.cfg;
    EXPECT_EQ(settings.botNamePos.column, c.bot.column) << c.cfg;
    EXPECT_EQ(settings.userNamePos.row, c.user.row) << c.cfg;
    EXPECT_EQ(settings.userNamePos.column, c.user.column) << c.cfg;
    EXPECT_EQ(settings.clockPos.row, c.clock.row) << c.cfg;
    EXPECT_EQ(settings.clockPos.column, c.clock.column) << c.cfg;
  }
}

// Start-up reads the file once; every setting is then looked up in what it read, with the
// first line that sets a key winning as before. Another path, or the same after a reset, is
// read anew.
TEST_F(ConfigDir, ReadOnceAtStartUp) {
  load("zOLVARASpeed=5\nzOLVARASpeed=6\n");
  writeFile("zOLVARA.cfg", "zOLVARASpeed=7\nzOLVARAError=33\n");
  writeFile("other.cfg", "zOLVARAError=44\n");
  char value[kValueSize];
  EXPECT_EQ(lookupSetting(settings.configPath, "zOLVARASpeed", value), 0);
  EXPECT_STREQ(value, "5");
  EXPECT_EQ(lookupSetting(settings.configPath, "zOLVARAError", value), -1);
  EXPECT_EQ(lookupSetting(path("other.cfg").c_str(), "zOLVARAError", value), 0);
  EXPECT_STREQ(value, "44");
  std::string started = settings.configPath;
  resetRecords();
  EXPECT_EQ(lookupSetting(started.c_str(), "zOLVARASpeed", value), 0);
  EXPECT_STREQ(value, "7");
}

// A chat gives the kept text back after its first screen; what is looked up later is read from
// the file again, as it is then.
TEST_F(ConfigDir, TheKeptTextGivenBackIsReadAgain) {
  load("zOLVARASpeed=5\nzOLVARAError=33\n");
  char value[kValueSize];
  EXPECT_EQ(lookupSetting(settings.configPath, "zOLVARASpeed", value), 0);
  EXPECT_STREQ(value, "5");
  writeFile("zOLVARA.cfg", "zOLVARASpeed=9\n");
  releaseConfigText();
  EXPECT_EQ(lookupSetting(settings.configPath, "zOLVARASpeed", value), 0);
  EXPECT_STREQ(value, "9");
  EXPECT_EQ(lookupSetting(settings.configPath, "zOLVARAError", value), -1);
  EXPECT_EQ(settings.errorLevel, 33);  // the settings read stay
}

// A chat opens the table before the caller's first screen and reads it after: a sysop who
// copies a shorter table over it in place meanwhile (cp keeps the file, cuts it and writes it
// anew) gets the table as it is then, and the door goes on.
TEST_F(ConfigDir, ATableCutShortBeforeItIsReadReadsAsItIsNow) {
  std::string many;
  for (int i = 0; i < 30; ++i) many += oneGroupTable();  // 6060 bytes: two pages
  writeFile("zOLVARA.KWD", many);
  loadConfiguration(path("zOLVARA").c_str(), true);
  EXPECT_EQ(doorGroup(0).keywordCount, 0) << "not read yet";
  writeFile("zOLVARA.KWD", oneGroupTable());  // the same file, cut to one record
  readOpenedKeywords();
  EXPECT_STREQ(doorGroup(0).keywords[0], "HELLO");
  for (int i = 1; i < 30; ++i) EXPECT_EQ(doorGroup(i).keywordCount, 0) << i;
}

// A FIFO would block the open for ever and /dev/zero would read for ever: neither is a file.
TEST_F(ConfigDir, OnlyARegularFileIsRead) {
  ASSERT_EQ(mkfifo(path("zOLVARA.cfg").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", path("zero.cfg"));
  std::filesystem::create_directory(path("dir.cfg"));
  char value[kValueSize] = "untouched";
  for (const char* name : {"zOLVARA.cfg", "zero.cfg", "dir.cfg"})
    EXPECT_EQ(lookupSetting(path(name).c_str(), "A", value), -2) << name;
  EXPECT_STREQ(value, "untouched");
  loadConfiguration(path("zOLVARA").c_str());
  expectSettings({}, "FIFO");
}
