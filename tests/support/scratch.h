// A directory of a test's own, removed with everything in it when the test ends.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"

namespace tests {

class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& directory() const { return directory_; }
  std::string path(std::string_view name) const;

  // Makes the file, and any directory on the way to it. Returns its path.
  std::string write(std::string_view name, std::string_view contents) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

  // The names in the directory, sorted.
  std::vector<std::string> files() const;

  // `run` and `run_tool`, inside the directory.
  RunResult run(const Command& command, RunOptions options = {}) const;
  std::string run_tool(const Command& command, RunOptions options = {}) const;

 private:
  std::string directory_;
};

// Fails the test when the file cannot be opened.
std::string read_file(const std::string& path);

}  // namespace tests
