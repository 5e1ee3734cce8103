// The assembler's folders are layers: no folder includes, through any others, one that includes it.
// The root's headers count as one folder at the bottom, which includes none, and the root's sources
// as one at the top; `config/x86` and `config/coff` count apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace tests {
namespace {

constexpr std::string_view include_prefix = "#include \"assembler/";

// The folder that a path under `assembler/` lies in.
std::string folder_of(const std::string& path) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos) {
    return path.ends_with(".h") ? "(root headers)" : "(root sources)";
  }
  const std::string top = path.substr(0, slash);
  if (top != "config") return top;
  const size_t second = path.find('/', slash + 1);
  return second == std::string::npos ? top : path.substr(0, second);
}

// Of each folder, the folders that it includes, each with one include that shows it.
using IncludeGraph = std::map<std::string, std::map<std::string, std::string>>;

IncludeGraph read_includes() {
  const std::filesystem::path root = source_path("assembler");
  IncludeGraph graph;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const std::string path = entry.path().lexically_relative(root).generic_string();
    const std::string from = folder_of(path);
    std::ifstream file{entry.path()};
    for (std::string line; std::getline(file, line);) {
      if (!line.starts_with(include_prefix)) continue;
      const std::string included = line.substr(
          include_prefix.size(), line.find('"', include_prefix.size()) - include_prefix.size());
      std::string to = folder_of(included);
      if (to == "(root sources)") to = "(root headers)";
      if (to != from) graph[from].try_emplace(to, path + " includes " + included);
    }
  }
  return graph;
}

struct step {
  std::string from;  // the folder
  std::string shown;
};

// Whether a ring of folders can be reached from `folder`; `path` then ends with the includes that
// make it, behind those that lead to it.
bool find_ring(const IncludeGraph& graph, const std::string& folder,
               std::map<std::string, int>& state, std::vector<step>& path) {
  constexpr int on_path = 1, done = 2;
  state[folder] = on_path;
  if (const auto found = graph.find(folder); found != graph.end()) {
    for (const auto& [to, shown] : found->second) {
      path.push_back({folder, shown});
      if (state[to] == on_path) {
        std::erase_if(path, [&, in_ring = false](const step& each) mutable {
          in_ring = in_ring || each.from == to;
          return !in_ring;
        });
        return true;
      }
      if (state[to] != done && find_ring(graph, to, state, path)) return true;
      path.pop_back();
    }
  }
  state[folder] = done;
  return false;
}

TEST(FolderLayers, NoFolderIncludesOneThatIncludesIt) {
  const IncludeGraph graph = read_includes();
  ASSERT_GT(graph.size(), 10U);
  std::map<std::string, int> state;
  for (const auto& [folder, _] : graph) {
    std::vector<step> path;
    if (state[folder] == 0 && find_ring(graph, folder, state, path)) {
      std::string shown;
      for (const step& include : path) shown += "\n  " + include.shown;
      ADD_FAILURE() << "the folders include each other in a ring:" << shown;
      return;
    }
  }
}

// The root's headers stand below every folder, so they include none.
TEST(FolderLayers, TheRootsHeadersIncludeNoFolder) {
  const IncludeGraph graph = read_includes();
  if (const auto found = graph.find("(root headers)"); found != graph.end()) {
    for (const auto& [to, shown] : found->second) ADD_FAILURE() << shown;
  }
}

}  // namespace
}  // namespace tests
