// The manual pages against the program: every option --help names and every setting key the
// reader knows stands in zOLVARA(1) and zOLVARA.cfg(5).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include "door/session/settingsread.h"
#include "door/startup/options.h"
#include "tests/support/filebytes.h"
#include "tests/support/manpage.h"

namespace {

const std::string kManuals = std::string(ZOLVARA_SOURCE_DIR) + "/docs/man/";

// groff writes \- for a hyphen that must stay one.
std::string plain(std::string text) {
  // Each replacement drops one backslash and the search restarts at the front, so the loop ends;
  // \-\-help becomes --help, which a plain search can find.
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  // A \c before a line break continues the text on the next input line, so removing all three
  // characters rejoins a split word.
  for (size_t at; (at = text.find("\\c\n")) != std::string::npos;) text.erase(at, 3);
  return text;
}

std::string helpText() {
  FILE* out = std::tmpfile();
  printHelp(out, "zOLVARA");
  // Printing leaves the position at the end; going back to the start is also what lets the stream
  // switch from writing to reading.
  std::rewind(out);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  std::fclose(out);
  return text;
}


TEST(Manuals, PagesFormatWithoutWarningsAndCarryTheVersion) {
  // Without groff only the warnings check is skipped; the version check below still runs.
  bool groff = std::system("command -v groff >/dev/null") == 0;
  for (const char* page : {"zOLVARA.1", "zOLVARA.cfg.5"}) {
    if (groff) {
      EXPECT_EQ(manpage::groffWarnings(kManuals + page), "") << page;
    }
    std::string text = filebytes::readFile(kManuals + page);
    std::string head = text.substr(0, text.find('\n'));
    EXPECT_NE(head.find(std::string("\"zOLVARA ") + ZOLVARA_VERSION + "\""), std::string::npos) << head;
  }
}

TEST(Manuals, ThePageOfTheDoorNamesEveryOptionOfItsHelp) {
  std::string page = plain(filebytes::readFile(kManuals + "zOLVARA.1"));
  ASSERT_FALSE(page.empty());
  std::set<std::string> options;
  std::string help = helpText();
  std::regex option("--[a-z]+");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
    options.insert(it->str());
  // An empty help text would let the loop below pass without checking anything, hence the minimum.
  EXPECT_GE(options.size(), 10u);
  for (const std::string& o : options) EXPECT_NE(page.find(o), std::string::npos) << o;
  for (const char* status : {"No Fossil driver present!", "DORINFO1.DEF not found", "File I/O error", "64"})
    EXPECT_NE(page.find(status), std::string::npos) << status;
}

TEST(Manuals, ThePageOfTheSettingsNamesEveryKeyTheReaderKnows) {
  std::string page = plain(filebytes::readFile(kManuals + "zOLVARA.cfg.5"));
  ASSERT_FALSE(page.empty());
  // Relies on the keys being numbered from 0 without gaps, with kCount after the last.
  for (int k = 0; k < static_cast<int>(SettingKey::kCount); ++k) {
    std::string key = settingName(static_cast<SettingKey>(k));
    // Matches the entry's own macro line, such as .BI Key ", so a mention in running text does not
    // count.
    EXPECT_NE(page.find(".BI " + key + " \""), std::string::npos) << key;
  }
}

}  // namespace
