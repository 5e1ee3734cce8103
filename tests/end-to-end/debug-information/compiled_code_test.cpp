// Real compiler output with -g, judged against the object that the compiler makes by itself.

#include <gtest/gtest.h>

#include "tests/end-to-end/debug-information/debug_readers.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"

namespace tests {
namespace {

// The compiler spreads a path over the directory and the name in one way for its own object and in
// another for an assembler, so files are compared by their base names.
std::map<uint32_t, std::string> base_names(const std::string& object) {
  std::map<uint32_t, std::string> names;
  uint32_t number = 0;
  for (const std::string& line : split_lines(dwarfdump(object, {"--debug-line"}))) {
    if (line.starts_with("file_names[")) number = std::stoul(line.substr(line.find('[') + 1));
    if (line.find(" name: ") == std::string::npos) continue;
    names[number] = line.substr(line.find_last_of("/\"", line.size() - 2) + 1);
  }
  return names;
}

bool is_padding(const std::string& line) {
  return line.find("\tnop") != std::string::npos || line.ends_with("leal\t(%esi), %esi") ||
         line.ends_with("leal\t(%esi,%eiz), %esi");
}

std::map<uint64_t, std::string> mnemonics(const std::string& image) {
  const Scratch scratch;
  std::map<uint64_t, std::string> found;
  for (const std::string& line : split_lines(
           run_tool({"llvm-objdump", "-d", "--no-show-raw-insn", scratch.write("image", image)}))) {
    const size_t tab = line.find('\t');
    if (!line.starts_with("  ") || tab == std::string::npos || is_padding(line)) continue;
    found[std::stoul(line, nullptr, 16)] = line.substr(tab, line.find('\t', tab + 1) - tab);
  }
  return found;
}

struct DebugInformation {
  Lines rows;
  Lines rules;
};

// The compiler makes some branches longer than they need be, so addresses cannot be compared. Each
// is replaced by the mnemonic of the instruction there, behind any padding.
DebugInformation after_linking(const std::string& object) {
  const std::string image =
      link_image({object}, {"/debug:dwarf", "/force:unresolved", "/opt:noref"});
  std::map<uint32_t, std::string> names = base_names(object);
  const std::map<uint64_t, std::string> code = mnemonics(image);
  const auto mnemonic_at = [&](uint64_t address) {
    const auto next = code.lower_bound(address);
    return next == code.end() ? "" : next->second;
  };

  DebugInformation found;
  for (const LineRow& row : line_rows(image)) {
    if (row.line == 0 || row.ends_sequence()) continue;
    found.rows.push_back(names[row.file] + ":" + std::to_string(row.line) + ":" +
                         std::to_string(row.column) + row.flags + mnemonic_at(row.address));
  }
  for (const std::string& line : split_lines(dwarfdump(image, {"--debug-frame"}))) {
    if (!line.starts_with("  0x")) continue;
    found.rules.push_back(line.substr(line.find(':')) + mnemonic_at(std::stoul(line, nullptr, 16)));
  }
  return found;
}

void expect_same_lines(const Lines& ours, const Lines& theirs) {
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(ours.size(), theirs.size());
  for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
    ASSERT_EQ(ours[i], theirs[i]) << "at row " << i;
  }
}

class CompiledLibrary : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(CompiledLibrary, HasTheRowsAndRulesOfTheCompilersOwnObject) {
  const auto& [unit, version] = GetParam();
  const std::string source = stb_source(unit) + "\nvoid start(void) {}\n";
  const Command flags = {"-O2", "-g", "-gdwarf-" + std::to_string(version)};
  const DebugInformation ours =
      after_linking(assemble_cleanly(compile_to_assembly(source, flags)).file);
  const DebugInformation theirs = after_linking(compile_to_object(source, flags));
  expect_same_lines(ours.rows, theirs.rows);
  expect_same_lines(ours.rules, theirs.rules);
}

// The padding of branches moves the code behind it, and every row and rule must move with it.
TEST_P(CompiledLibrary, KeepsThemWithTheCodeThatBranchPaddingMoves) {
  const auto& [unit, version] = GetParam();
  const std::string source = stb_source(unit) + "\nvoid start(void) {}\n";
  const Command flags = {"-O2", "-g", "-gdwarf-" + std::to_string(version)};
  const DebugInformation ours = after_linking(
      assemble_cleanly(compile_to_assembly(source, flags), {"-mbranches-within-32B-boundaries"})
          .file);
  const DebugInformation theirs = after_linking(compile_to_object(source, flags));
  expect_same_lines(ours.rows, theirs.rows);
  expect_same_lines(ours.rules, theirs.rules);
}

INSTANTIATE_TEST_SUITE_P(Stb, CompiledLibrary,
                         testing::Combine(testing::ValuesIn(stb_units()), testing::Values(4, 5)),
                         [](const auto& test) {
                           return std::get<0>(test.param) + "_dwarf" +
                                  std::to_string(std::get<1>(test.param));
                         });

}  // namespace
}  // namespace tests
