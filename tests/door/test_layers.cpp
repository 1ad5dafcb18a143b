// Data flows down: a source file includes only its own folder and the folders below it. The
// door's layers are startup > chat > engine > terminal > session; keywords/ (the database
// format) and compiler/ sit beside them; platform/ is the seam underneath, whose POSIX and test
// implementations are chosen when linking and never include each other. The sysop's console
// (console/) is a component of its own on the platform, which only the door's terminal layer
// (its wait serves the consoles) and top layer (start-up starts the server), the console's own
// programs and the web console (web/) include; the platform never does. Every include form the compiler
// accepts counts: "" and <>, names relative to the including file, indented lines and blanks
// after the #. base/ holds the few building blocks of every layer (the transition tables) and
// includes nothing of the tree's but itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Component {
  const char* folder;      // where its files are, with the closing slash
  const char* mayInclude;  // the folders its files may include, blank-separated
};

constexpr Component kComponents[] = {
    {"base/", "base/"},
    {"platform/", "platform/"},
    {"platform/posix/", "platform/ platform/posix/"},
    {"platform/test/", "platform/ platform/test/"},
    {"keywords/", "keywords/ platform/"},
    {"compiler/", "compiler/ keywords/ platform/"},
    {"door/session/", "door/session/ keywords/ platform/"},
    {"door/terminal/", "door/terminal/ door/session/ console/ keywords/ platform/"},
    {"door/engine/", "door/engine/ door/terminal/ door/session/ keywords/ platform/"},
    {"door/chat/", "door/chat/ door/engine/ door/terminal/ door/session/ keywords/ platform/"},
    {"door/startup/",
     "door/startup/ door/chat/ door/engine/ door/terminal/ door/session/ console/ keywords/ platform/"},
    {"console/", "console/ keywords/ platform/ platform/posix/"},
    {"web/", "web/ console/ keywords/ platform/ platform/posix/"},
};

// Top folders of the tree that hold programs on top of everything (they may include anything).
constexpr const char* kProgramFolders[] = {"tests", "bench", "fuzz"};

// The component a path belongs to: the longest folder that holds it; nullptr for none.
const Component* componentOf(const std::string& path) {
  const Component* best = nullptr;
  for (const Component& c : kComponents) {
    const std::string folder = c.folder;
    if (path.rfind(folder, 0) == 0 && (!best || folder.size() > std::string(best->folder).size())) best = &c;
  }
  return best;
}

bool mayInclude(const Component& from, const Component& to) {
  if (std::string(to.folder) == "base/") return true;  // every layer builds on it
  std::istringstream allowed(from.mayInclude);
  for (std::string folder; allowed >> folder;)
    if (folder == to.folder) return true;
  return false;
}

struct Include {
  int line;
  bool angle;        // <name> rather than "name"
  std::string name;  // as written
};

// The include directives of a source text, however they are spaced.
std::vector<Include> includesIn(const std::string& text) {
  std::vector<Include> found;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) continue;
    const char close = line[i] == '<' ? '>' : '"';
    const size_t end = line.find(close, i + 1);
    if (end == std::string::npos) continue;
    found.push_back({number, close == '>', line.substr(i + 1, end - i - 1)});
  }
  return found;
}

// The tree's file an include reaches, as the compiler looks it up: a quoted name beside the
// including file first, then from the top of the tree (the build's include directory); a name
// in angle brackets only from the top. Empty when it is no file of the tree (a system header).
std::string resolve(const std::string& from, const Include& include,
                    const std::function<bool(const std::string&)>& exists) {
  std::vector<fs::path> candidates;
  if (!include.angle) candidates.push_back(fs::path(from).parent_path() / include.name);
  candidates.push_back(fs::path(include.name));
  for (const fs::path& c : candidates) {
    const std::string path = c.lexically_normal().generic_string();
    if (path.empty() || path.rfind("..", 0) == 0 || path[0] == '/') continue;
    if (exists(path)) return path;
  }
  return {};
}

// The wrong-way includes of one source text, each as "file:line header".
std::vector<std::string> wrongWayIncludes(const std::string& from, const std::string& text,
                                          const std::function<bool(const std::string&)>& exists) {
  std::vector<std::string> wrong;
  const Component* own = componentOf(from);
  if (!own) return {from + ": in no component"};
  for (const Include& include : includesIn(text)) {
    const std::string header = resolve(from, include, exists);
    const Component* target = header.empty() ? nullptr : componentOf(header);
    if (!target || mayInclude(*own, *target)) continue;
    wrong.push_back(from + ":" + std::to_string(include.line) + " " + header);
  }
  return wrong;
}

TEST(Layers, EachPathBelongsToTheLongestFolderThatHoldsIt) {
  struct {
    const char* path;
    const char* folder;  // nullptr: no component
  } cases[] = {{"platform/posix/line.cpp", "platform/posix/"},
               {"platform/line.h", "platform/"},
               {"platform/test/testplatform.h", "platform/test/"},
               {"door/session/session.h", "door/session/"},
               {"door/terminal/output.h", "door/terminal/"},
               {"door/engine/random.h", "door/engine/"},
               {"door/chat/dialog.h", "door/chat/"},
               {"door/startup/startup.h", "door/startup/"},
               {"keywords/keywords.h", "keywords/"},
               {"compiler/compile.h", "compiler/"},
               {"door/sessionx/a.h", nullptr},
               {"door/main.cpp", nullptr},
               {"console/server.h", "console/"},
               {"web/http.cpp", "web/"},
               {"base/transitions.h", "base/"},
               {"tests/door/harness.h", nullptr}};
  for (auto& c : cases) {
    const Component* found = componentOf(c.path);
    EXPECT_EQ(found ? found->folder : "(none)", std::string(c.folder ? c.folder : "(none)")) << c.path;
  }
}

// Each form of a wrong-way include in a small fixture, beside forms that are no include at all
// or reach nothing of the tree.
TEST(Layers, EveryIncludeFormIsFound) {
  const std::vector<std::string> tree = {"door/chat/dialog.h",
                                         "door/engine/random.h",
                                         "door/session/session.h",
                                         "platform/posix/line.h",
                                         "platform/test/testplatform.h",
                                         "keywords/keywords.h",
                                         "platform/files.h",
                                         "console/server.h",
                                         "web/app.h",
                                         "base/transitions.h"};
  auto exists = [&](const std::string& p) { return std::find(tree.begin(), tree.end(), p) != tree.end(); };
  struct {
    const char* from;
    const char* text;
    std::vector<std::string> wrong;
  } cases[] = {
      {"door/engine/a.cpp", "#include \"door/chat/dialog.h\"\n", {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp", "#include <door/chat/dialog.h>\n", {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp", "#include \"../chat/dialog.h\"\n", {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp",
       "#include \"../terminal/../chat/dialog.h\"\n",
       {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp",
       "  #include \"door/chat/dialog.h\"\n",
       {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp",
       "#  include \"door/chat/dialog.h\"\n",
       {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp",
       "\t#\tinclude\t<door/chat/dialog.h>\n",
       {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"door/engine/a.cpp", "#include\"door/chat/dialog.h\"\n", {"door/engine/a.cpp:1 door/chat/dialog.h"}},
      {"keywords/a.cpp",
       "#include \"../door/session/session.h\"\n",
       {"keywords/a.cpp:1 door/session/session.h"}},
      {"platform/a.cpp", "#include \"posix/line.h\"\n", {"platform/a.cpp:1 platform/posix/line.h"}},
      {"platform/posix/a.cpp",
       "#include \"../test/testplatform.h\"\n",
       {"platform/posix/a.cpp:1 platform/test/testplatform.h"}},
      {"compiler/a.cpp",
       "#include <cstdint>\n\n#include \"keywords/keywords.h\"\n#include <door/engine/random.h>\n",
       {"compiler/a.cpp:4 door/engine/random.h"}},
      // Not an include, or nothing of the tree, or an include the layers allow.
      {"door/engine/a.cpp", "// #include \"door/chat/dialog.h\"\n", {}},
      {"door/engine/a.cpp", "#define X \"#include <door/chat/dialog.h>\"\n", {}},
      {"door/engine/a.cpp", "#include \"dialog.h\"\n#include \"../../../door/chat/dialog.h\"\n", {}},
      {"door/engine/a.cpp",
       "#include \"random.h\"\n#include \"../session/session.h\"\n#include <platform/files.h>\n",
       {}},
      {"door/chat/a.cpp", "#include \"dialog.h\"\n#include \"../engine/random.h\"\n", {}},
      {"door/sessionx/a.cpp", "", {"door/sessionx/a.cpp: in no component"}},
      {"newfolder/a.cpp", "", {"newfolder/a.cpp: in no component"}},
      // The building blocks: below everything.
      {"platform/posix/a.cpp", "#include \"base/transitions.h\"\n", {}},
      {"door/terminal/a.cpp", "#include \"../../base/transitions.h\"\n", {}},
      {"base/a.h", "#include \"platform/files.h\"\n", {"base/a.h:1 platform/files.h"}},
      // The console: on the platform, below the door's top layer and the web console.
      {"console/a.cpp", "#include \"platform/posix/line.h\"\n#include \"../keywords/keywords.h\"\n", {}},
      {"console/a.cpp",
       "#include \"../door/session/session.h\"\n",
       {"console/a.cpp:1 door/session/session.h"}},
      {"door/startup/a.cpp", "#include <console/server.h>\n", {}},
      {"door/terminal/a.cpp", "#include \"../../console/server.h\"\n", {}},
      {"door/engine/a.cpp", "#include <console/server.h>\n", {"door/engine/a.cpp:1 console/server.h"}},
      {"web/a.cpp", "#include \"console/server.h\"\n#include \"page_data.h\"\n", {}},
      {"door/chat/a.cpp", "#include \"../../console/server.h\"\n", {"door/chat/a.cpp:1 console/server.h"}},
      {"platform/posix/a.cpp",
       "#include \"console/server.h\"\n",
       {"platform/posix/a.cpp:1 console/server.h"}},
      {"platform/test/a.cpp",
       "#include \"../../console/server.h\"\n",
       {"platform/test/a.cpp:1 console/server.h"}},
      {"platform/a.h", "#include <console/server.h>\n", {"platform/a.h:1 console/server.h"}},
      {"console/a.cpp", "#include \"web/app.h\"\n", {"console/a.cpp:1 web/app.h"}},
  };
  for (auto& c : cases)
    EXPECT_EQ(wrongWayIncludes(c.from, c.text, exists), c.wrong) << c.from << ": " << c.text;
}

bool holdsSources(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h")) return true;
  }
  return false;
}

// The top folders of the tree with sources in them, programs' folders and build folders aside.
std::vector<std::string> sourceFolders(const fs::path& root) {
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name[0] == '.' || fs::exists(entry.path() / "CMakeCache.txt")) continue;
    if (std::find(std::begin(kProgramFolders), std::end(kProgramFolders), name) != std::end(kProgramFolders))
      continue;
    if (holdsSources(entry.path())) folders.push_back(name);
  }
  return folders;
}

TEST(Layers, NoSourceIncludesAFolderAboveItsOwn) {
  const fs::path root = ZOLVARA_SOURCE_DIR;
  auto exists = [&](const std::string& p) { return fs::is_regular_file(root / p); };
  const std::vector<std::string> folders = sourceFolders(root);
  for (const char* needed : {"base", "platform", "keywords", "compiler", "door", "console"})
    EXPECT_NE(std::find(folders.begin(), folders.end(), needed), folders.end()) << needed << " not scanned";
  int files = 0;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      ++files;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string self = fs::relative(entry.path(), root).generic_string();
      for (const std::string& wrong : wrongWayIncludes(self, text.str(), exists))
        ADD_FAILURE() << "wrong-way include: " << wrong;
    }
  }
  EXPECT_GT(files, 100);
}

// The same rule where the programs are linked: neither platform library takes the console
// (or the door) in, so that nothing below can reach up even without an include.
TEST(Layers, NoPlatformLibraryLinksALayerAboveIt) {
  std::ifstream in(fs::path(ZOLVARA_SOURCE_DIR) / "CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  int calls = 0;
  for (const char* library : {"platform_common", "platform_posix", "platform_test"}) {
    const std::string call = std::string("target_link_libraries(") + library + " ";
    for (size_t at = all.find(call); at != std::string::npos; at = all.find(call, at + 1)) {
      ++calls;
      std::istringstream words(all.substr(at + call.size(), all.find(')', at) - at - call.size()));
      for (std::string word; words >> word;)
        EXPECT_TRUE(word == "PUBLIC" || word == "PRIVATE" || word.rfind("platform_", 0) == 0 ||
                    word.rfind("${", 0) == 0)
            << library << " links " << word;
    }
  }
  EXPECT_GE(calls, 2) << "the platform libraries' link lines were not found";
}

}  // namespace
