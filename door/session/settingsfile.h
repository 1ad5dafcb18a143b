// zOLVARA.cfg as text: read once at start-up into a fixed buffer, walked line by line as the
// door has always read it (a '#' as the very first character makes a comment, a line of more
// than 254 characters is split and its rest read as a line of its own, and the first line
// that sets a key wins).
#pragma once
#include <cstddef>

constexpr int kConfigLineMax = 254;  // a configuration line, its line end included
constexpr size_t kConfigTextSize = 65536;  // what lies past this is never seen

struct ConfigText {
  bool present;     // the file could be opened
  int openError;    // errno when it could not; 0 when it was there
  bool cut;         // longer than kConfigTextSize
  size_t length;
  char bytes[kConfigTextSize];
};

// One line of the file as the walk gives it.
struct ConfigLine {
  int number;  // the line of the file, from 1; both pieces of a split line have one number
  bool comment;
  char text[kConfigLineMax + 1];  // normalized, unless a comment
  char raw[kConfigLineMax + 1];   // as written, its line end taken off
};

struct ConfigWalk {
  const ConfigText* text;
  size_t at;
  int number;
  bool lineEnded;  // the last piece ended its line
};

// Reads path (a name in another letter case too) into text.
void readConfigText(const char* path, ConfigText& text);
ConfigWalk startConfigWalk(const ConfigText& text);
bool nextConfigLine(ConfigWalk& walk, ConfigLine& line);

// zOLVARA.cfg as start-up read it (valid from keepConfigText to forgetConfigText).
const ConfigText& keepConfigText(const char* path);
void forgetConfigText();
// Forgotten, and its pages given back: a chat has read every setting it uses by its first
// screen. A later lookup reads the file again.
void releaseConfigText();
