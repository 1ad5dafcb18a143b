// How long kwcomp takes on the largest script the format holds (200 groups, 10 keywords and
// 10 responses of 254 bytes each), against simply copying the same bytes from file to file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/largest_script.h"
#include "compiler/compile.h"

namespace {

// The floor for any single pass that reads the script and writes as many bytes back.
void copyScript(size_t size) {
  static char buffer[1 << 16];
  FILE* in = std::fopen("zOLVARA.TXT", "rb");
  FILE* out = std::fopen("copy.TXT", "wb");
  size_t got = 0;
  size_t total = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) total += std::fwrite(buffer, 1, got, out);
  std::fclose(in);
  std::fclose(out);
  if (total != size) std::fprintf(stderr, "copy short: %zu of %zu\n", total, size);
}

template <typename F>
double bestSeconds(int runs, F&& body) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  if (runs < 1) runs = 1;
  char pattern[] = "/tmp/bench_kwcomp_XXXXXX";
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) return 1;

  std::string script = largestScript();
  FILE* file = std::fopen("zOLVARA.TXT", "wb");
  std::fwrite(script.data(), 1, script.size(), file);
  std::fclose(file);

  int status = 0;
  double compile = bestSeconds(runs, [&] { status |= compileKeywords(); });
  double copy = bestSeconds(runs, [&] { copyScript(script.size()); });

  std::printf("script: %zu bytes, %d groups x %d keywords x %d responses\n", script.size(),
              kMaxGroups, kMaxKeywords, kMaxResponses);
  std::printf("kwcomp: %.3f ms per compilation (best of %d)\n", compile * 1e3, runs);
  std::printf("copy:   %.3f ms per copy of the script (best of %d)\n", copy * 1e3, runs);
  std::printf("ratio:  %.2f (compilation / copy)\n", copy > 0 ? compile / copy : 0.0);

  if (chdir("/tmp") == 0) std::filesystem::remove_all(pattern);
  return status == 0 ? 0 : 1;
}
