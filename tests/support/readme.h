// The shell commands of the README, as tests take them: the text of its "```sh" blocks, so that
// what a reader copies and what a test runs cannot drift apart.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tests {

// The blocks from the heading, such as "## Use", to the next heading of its level or a higher
// one, in order. None when there is no such heading.
std::vector<std::string> readme_shell_blocks(std::string_view heading);

// The one of those blocks that starts with `start`, or empty.
std::string readme_shell_block(std::string_view heading, std::string_view start);

}  // namespace tests
