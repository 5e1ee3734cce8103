/*
 * Gives a test a unique temporary directory, resolves names against it, and runs commands with it
 * as their working directory.
 */
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tests {

namespace fs = std::filesystem;

Scratch::Scratch() : directory_(fs::temp_directory_path() / "kel-test-XXXXXX") {
  // mkdtemp replaces the X characters in place, so directory_ then holds the real name.
  EXPECT_NE(mkdtemp(directory_.data()), nullptr);
}

Scratch::~Scratch() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, which a destructor must not do.
  fs::remove_all(directory_, ignored);
}

// An absolute name replaces the directory altogether, by the rules of the path operator.
std::string Scratch::path(std::string_view name) const { return fs::path{directory_} / name; }

std::string Scratch::write(std::string_view name, std::string_view contents) const {
  const fs::path file = path(name);
  fs::create_directories(file.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the contents are on disk
  // before the path is handed to a program.
  std::ofstream{file, std::ios::binary} << contents;
  return file;
}

std::string Scratch::read(std::string_view name) const { return read_file(path(name)); }

bool Scratch::exists(std::string_view name) const { return fs::exists(path(name)); }

std::vector<std::string> Scratch::files() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator{directory_}) {
    names.push_back(entry.path().filename());
  }
  // A directory iterator has no set order, so sorting makes comparisons repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

RunResult Scratch::run(const Command& command, RunOptions options) const {
  options.directory = directory_;
  return tests::run(command, options);
}

std::string Scratch::run_tool(const Command& command, RunOptions options) const {
  options.directory = directory_;
  return tests::run_tool(command, options);
}

std::string read_file(const std::string& path) {
  const std::ifstream file{path, std::ios::binary};
  EXPECT_TRUE(file.is_open()) << path;
  std::ostringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

}  // namespace tests
