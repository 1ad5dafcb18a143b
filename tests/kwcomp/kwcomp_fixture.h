// Shared by the keyword database tests: expected file bytes laid out by hand (never through
// the code under test), file helpers, and a scratch directory to compile in.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "tests/support/filebytes.h"
#include "tests/support/second_user.h"

// One 202-byte record: counts, keyword slots of 16 bytes, little-endian offsets.
inline std::string recordBytes(const std::vector<std::string>& keywords,
                               const std::vector<uint32_t>& offsets) {
  std::string r(202, '\0');
  r[0] = static_cast<char>(keywords.size());
  r[1] = static_cast<char>(offsets.size());
  for (size_t k = 0; k < keywords.size(); ++k) {
    for (size_t b = 0; b < keywords[k].size() && b < 15; ++b) r[2 + 16 * k + b] = keywords[k][b];
  }
  for (size_t j = 0; j < offsets.size(); ++j) {
    for (int b = 0; b < 4; ++b) {
      r[162 + 4 * j + b] = static_cast<char>((offsets[j] >> (8 * b)) & 0xFF);
    }
  }
  return r;
}

// The whole 40400-byte table: the given records, then zero records.
inline std::string tableBytes(const std::vector<std::string>& records) {
  std::string t;
  for (const std::string& r : records) t += r;
  t.resize(40400, '\0');
  return t;
}

// The largest script the format holds: 200 groups of 10 keywords of exactly 15 characters
// (every slot full up to its NUL) and 10 responses of 252 bytes of text and CR LF (the longest
// line that is not split).
inline std::string largestKeyword(int g, int k) {
  std::string name = "G" + std::to_string(g) + "K" + std::to_string(k) + "_";
  name.resize(15, 'W');
  return name;
}

inline std::string largestResponse(int g, int j) {
  std::string text = "G" + std::to_string(g) + "R" + std::to_string(j) + " ";
  while (text.size() < 252) text += static_cast<char>('a' + (text.size() * 7 + g + j) % 26);
  return text + "\r\n";
}

inline std::string largestScript() {
  std::string script;
  for (int g = 0; g < 200; ++g) {
    script += "[";
    for (int k = 0; k < 10; ++k) script += (k ? "," : "") + largestKeyword(g, k);
    script += "]\r\n";
    for (int j = 0; j < 10; ++j) script += largestResponse(g, j);
  }
  return script;
}

using filebytes::readFile;
using filebytes::writeFile;

// A fresh directory that is the current directory while the object lives.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/kwcomp_test_XXXXXX";
    path_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Whole files compared byte for byte; a failure names the first differing byte instead of
// printing 40400 bytes.
inline testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  size_t common = actual.size() < expected.size() ? actual.size() : expected.size();
  size_t at = 0;
  while (at < common && actual[at] == expected[at]) ++at;
  if (at == common && actual.size() == expected.size()) return testing::AssertionSuccess();
  auto show = [](const std::string& s, size_t from) {
    std::string out;
    for (size_t i = from; i < s.size() && i < from + 16; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(s[i]));
      out += hex;
    }
    return out;
  };
  return testing::AssertionFailure()
         << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
         << at << " (record " << at / 202 << ", byte " << at % 202 << "): actual " << show(actual, at)
         << "| expected " << show(expected, at);
}

struct Compiled {
  int result;
  std::string kwd;
  std::string ndx;
  std::string errors;  // standard error during the compilation
};

// Compiles script as zOLVARA.TXT in dir, in this process.
inline Compiled compileScript(const ScratchDir& dir, const std::string& script) {
  writeFile(dir / "zOLVARA.TXT", script);
  testing::internal::CaptureStderr();
  int result = compileKeywords();
  std::string errors = testing::internal::GetCapturedStderr();
  return {result, readFile(dir / "zOLVARA.KWD"), readFile(dir / "zOLVARA.NDX"), errors};
}

struct ProgramRun {
  int status;  // exit status, or 128 + the signal
  std::string out;
  std::string err;
};

// The kwcomp program run in dir with args, as the second user when one is given. Output is
// captured beside the directory, so that the directory holds only what kwcomp made.
inline ProgramRun runKwcomp(const ScratchDir& dir, const std::vector<std::string>& args = {},
                            const seconduser::User* as = nullptr) {
  std::string base = dir.path().string();
  int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto body = [&]() -> int {
    std::vector<const char*> argv{ZOLVARA_BIN_DIR "/kwcomp"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int null = open("/dev/null", O_RDONLY);
    if (chdir(base.c_str()) != 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return 126;
    execv(argv[0], const_cast<char* const*>(argv.data()));
    return 127;
  };
  int status = -1;
  if (as != nullptr) {
    status = seconduser::runAs(*as, body);
  } else if (pid_t pid = fork(); pid == 0) {
    _exit(body());
  } else if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(out);
  close(err);
  ProgramRun run{status, readFile(base + ".out"), readFile(base + ".err")};
  std::filesystem::remove(base + ".out");
  std::filesystem::remove(base + ".err");
  return run;
}
