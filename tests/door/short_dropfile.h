// A drop file too short for its format: the run ends with status 2 before any line is opened,
// and stderr says which line is missing.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "door/startup/dropfile.h"
#include "harness.h"

inline void expectShortDropFile(const std::string& path, const std::string& said) {
  SCOPED_TRACE(said);
  resetDoor();
  int status = -1;
  try {
    readDropFile(path.c_str());
  } catch (const TestExit& e) {
    status = e.status;
  }
  std::string told = testStderr();  // what the sysop was told
  EXPECT_EQ(status, 2);
  EXPECT_NE(told.find(said), std::string::npos) << told;
  EXPECT_FALSE(testLineIsOpen());
}
