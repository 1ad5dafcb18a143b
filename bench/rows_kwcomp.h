// kwcomp on the largest legal script, against cp of the same file.
#pragma once
#include "bench/largest_script.h"
#include "bench/table.h"

namespace bench {


inline double runMs(const std::vector<std::string>& argv, const fs::path& dir) {
  Exec e(argv, dir, {});
  int64_t start = nowNs();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    execChild(e);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = (nowNs() - start) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

inline void kwcompRow() {
  std::fprintf(stderr, "kwcomp...\n");
  char pattern[] = "/tmp/zolvara-bench-kwcomp-XXXXXX";
  if (!mkdtemp(pattern)) return;
  fs::path dir = pattern;
  std::string script = largestScript();
  std::ofstream(dir / "zOLVARA.TXT", std::ios::binary) << script;
  std::vector<double> compile, copy;
  bool ok = true;
  for (int i = 0; i < 10; ++i) {
    double c = runMs({(binDir / "kwcomp").string()}, dir);
    double p = runMs({"cp", "zOLVARA.TXT", "copy.TXT"}, dir);
    ok = ok && c > 0 && p > 0;
    compile.push_back(c);
    copy.push_back(p);
  }
  fs::remove_all(dir);
  double c = *std::min_element(compile.begin(), compile.end());
  double p = *std::min_element(copy.begin(), copy.end());
  row(format("kwcomp on the largest script (%zu KB), best of 10", script.size() / 1024),
      format("%.2f ms", c), format("cp of the script: %.2f ms", p), format("%.2f×", c / p),
      "—", ok);
}

}  // namespace bench
