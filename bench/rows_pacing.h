// Baud pacing and typing pauses, run by the door's own code in this process on the real
// platform, against a deadline loop in its own process at the same time.
#pragma once
#include "bench/table.h"
#include "door/chat/dialog.h"
#include "door/engine/chatwindow.h"
#include "door/session/config.h"
#include "door/session/records.h"
#include "door/terminal/line.h"
#include "door/terminal/output.h"

namespace bench {


// The reference: the same count of steps against an absolute deadline, in its own process
// at the same time.
inline FILE* startDeadline(long steps, long stepUs) {
  std::string command = ref("ref_deadline") + " " + std::to_string(steps) + " " + std::to_string(stepUs);
  return popen(command.c_str(), "r");
}

inline double deadlineUs(FILE* p) {
  double us = 0;
  if (p && std::fscanf(p, "%lf", &us) != 1) us = 0;
  if (p) pclose(p);
  return us;
}

inline void localDoor() {
  resetRecords();
  line.localMode = true;
  session.termMode = TerminalType::kAnsi;
}

inline double pacedSendUs(int baud, int chars) {
  localDoor();
  line.emulateBaudRate = baud;
  int64_t start = nowNs();
  for (int i = 0; i < chars; ++i) sendChar(static_cast<uint8_t>(i % 70 == 69 ? '\n' : 'x'));
  double us = (nowNs() - start) / 1e3;
  resetRecords();
  return us;
}

inline std::string overText(double measured, double predicted) {
  return format("%+.3f %%", 100.0 * (measured / predicted - 1));
}

inline void pacingRows() {
  std::fprintf(stderr, "pacing...\n");
  struct Rate {
    int baud;
    int chars;
  };
  for (Rate r : {Rate{300, 60}, Rate{2400, 500}, Rate{9600, 2000}}) {
    int delayMs = 1000 / (r.baud / 10);
    double predicted = 1000.0 * delayMs * r.chars;
    FILE* reference = startDeadline(r.chars, 1000L * delayMs);
    double door = pacedSendUs(r.baud, r.chars);
    double floor = deadlineUs(reference);
    row(format("pacing at EmulateBaudRate %d, local: %d chars of %d ms", r.baud, r.chars, delayMs),
        overText(door, predicted) + " over n × delay", "clock_nanosleep deadline: " + overText(floor, predicted),
        format("%.4f×", floor > 0 ? door / floor : 0), "—", true);
  }
}

// A reply of the given length, words of five letters; no line breaks, so every character
// is one pause, and typing errors are off (errorLevel 9) so that the count is exact.
inline double typedUs(int length, int delayMs) {
  localDoor();
  settings.typingDelay = delayMs;
  settings.errorLevel = 9;
  char text[kLineBufferSize];
  for (int i = 0; i < length; ++i) text[i] = (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
  text[length] = 0;
  int64_t start = nowNs();
  typeReply(text);
  return (nowNs() - start) / 1e3;
}

inline void typingRows() {
  std::fprintf(stderr, "typing...\n");
  const int delay = 5;
  for (int length : {119, 511}) {
    double predicted = 1000.0 * delay * length;
    int runs = length < 200 ? 5 : 1;
    std::vector<double> door, baud;
    FILE* reference = startDeadline(long(length) * runs, 1000L * delay);
    for (int i = 0; i < runs; ++i) door.push_back(typedUs(length, delay));
    for (int i = 0; i < runs; ++i) baud.push_back(pacedSendUs(2000, length));  // 5 ms a character
    double floor = deadlineUs(reference) / runs;
    double d = median(door), b = median(baud);
    double over = d / predicted - 1;
    row(format("typing a %d-character reply at zOLVARASpeed=5%s", length, runs > 1 ? ", median of 5" : ""),
        overText(d, predicted) + " over n × pause",
        "EmulateBaudRate 2000 pacing: " + overText(b, predicted) + "; deadline loop: " + overText(floor, predicted),
        format("%.4f×", d / b), "within 0.5 %", std::fabs(over) <= 0.005);
  }
}

}  // namespace bench
