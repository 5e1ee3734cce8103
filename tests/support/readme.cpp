/*
 * Scans the README line by line with three flags: within the wanted heading, within a fence, and
 * within a shell block being collected.
 */
#include "tests/support/readme.h"

#include <sstream>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace tests {
namespace {

// The number of `#` that open a heading line, or 0.
size_t heading_level(std::string_view line) {
  const size_t hashes = line.find_first_not_of('#');
  // "## Use" gives 2, while "#tag", "###" alone and plain text give 0.
  return hashes != 0 && hashes != std::string_view::npos && line[hashes] == ' ' ? hashes : 0;
}

}  // namespace

std::vector<std::string> readme_shell_blocks(std::string_view heading) {
  std::istringstream markdown{read_file(source_path("README.md"))};
  const size_t level = heading_level(heading);
  std::vector<std::string> blocks;
  bool inside = false;
  bool in_fence = false;
  bool in_shell_block = false;
  for (std::string line; std::getline(markdown, line);) {
    if (line.starts_with("```")) {
      in_fence = !in_fence;
      // The closing fence comes through here too and clears the flag, since in_fence has just
      // become false. The opening line must be exactly "```sh".
      in_shell_block = inside && in_fence && line == "```sh";
      if (in_shell_block) blocks.emplace_back();
      continue;
    }
    // Fenced lines are dealt with before headings, because a shell comment such as "# build" would
    // otherwise count as a heading and end the section.
    if (in_fence) {
      if (in_shell_block) blocks.back() += line + '\n';
      continue;
    }
    if (line == heading) {
      inside = true;
    } else if (const size_t found = heading_level(line); found != 0 && found <= level) {
      inside = false;
    }
  }
  return blocks;
}

std::string readme_shell_block(std::string_view heading, std::string_view start) {
  for (const std::string& block : readme_shell_blocks(heading)) {
    if (block.starts_with(start)) return block;
  }
  return {};
}

}  // namespace tests
