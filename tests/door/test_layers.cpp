// The layers of the door only reach down: startup > chat > engine > terminal > session >
// platform. A source file that includes a header of a layer above its own fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 0 platform, 1 session, 2 terminal, 3 engine, 4 chat, 5 startup; -1 outside the layers.
int layerOf(const std::string& path) {
  if (path.rfind("platform/", 0) == 0) return 0;
  const char* const kDoorLayers[] = {"door/session/", "door/terminal/", "door/engine/", "door/chat/",
                                     "door/startup/"};
  for (int i = 0; i < 5; ++i)
    if (path.rfind(kDoorLayers[i], 0) == 0) return i + 1;
  return -1;
}

TEST(Layers, LayerOfPaths) {
  struct {
    const char* path;
    int layer;
  } cases[] = {{"platform/posix/line.cpp", 0}, {"platform/line.h", 0},     {"door/session/session.h", 1},
               {"door/terminal/output.h", 2},  {"door/engine/random.h", 3}, {"door/chat/dialog.h", 4},
               {"door/startup/startup.h", 5},  {"keywords/keywords.h", -1}, {"door/sessionx/a.h", -1}};
  for (auto& c : cases) EXPECT_EQ(layerOf(c.path), c.layer) << c.path;
}

TEST(Layers, NoSourceIncludesALayerAboveItsOwn) {
  const fs::path root = ZOLVARA_SOURCE_DIR;
  std::vector<std::string> upward;
  int files = 0;
  for (const char* top : {"door", "platform"}) {
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::string self = fs::relative(entry.path(), root).generic_string();
      int own = layerOf(self);
      if (own < 0) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("#include \"", 0) != 0) continue;
        std::string header = line.substr(10, line.find('"', 10) - 10);
        if (layerOf(header) > own) upward.push_back(self + ":" + std::to_string(number) + " " + header);
      }
    }
  }
  EXPECT_GT(files, 20);
  EXPECT_EQ(upward, std::vector<std::string>{});
}

}  // namespace
