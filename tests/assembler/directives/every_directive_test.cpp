// What must hold for each row of each directive table, whoever wrote its handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "assembler/debug/call_frames.h"
#include "assembler/debug_info_hooks.h"
#include "assembler/directives/conditionals.h"
#include "assembler/directives/standard_directives.h"
#include "assembler/format_hooks.h"
#include "assembler/target_hooks.h"
#include "tests/support/assemble.h"
#include "utility-library/characters.h"

namespace tests {
namespace {

// The tables are joined as they stand, with no row dropped. The reference test needs every
// spelling, while directive_names() thins the list out for the tests that run the assembler.
std::vector<kel::pseudo_op_entry> all_rows() {
  std::vector<kel::pseudo_op_entry> rows;
  for (const kel::pseudo_op_table table :
       {kel::i386_directive_table(), kel::coff_directive_table(), kel::standard_directive_table(),
        kel::cfi_directive_table()}) {
    rows.insert(rows.end(), table.begin(), table.end());
  }
  return rows;
}

// One name for each pair of handler and argument.
Lines directive_names() {
  // Rows that share a handler and an argument would run the same code, so only the first name met
  // is kept, in the order in which all_rows() joins the tables. The handler's address is cast to
  // an integer to give the set a key that it can order.
  std::set<std::pair<uintptr_t, int>> seen;
  Lines names;
  for (const kel::pseudo_op_entry& row : all_rows()) {
    if (seen.emplace(reinterpret_cast<uintptr_t>(row.handler), row.argument).second) {
      names.push_back("." + std::string{row.name});
    }
  }
  return names;
}

// Apart from the empty one, each entry starts with a space, so it can be joined straight to a
// directive's name. None ends in a line feed: the first test lets the file end right there, and
// the second adds the line feed itself.
const Lines broken_operands = {
    "",          " ",      " ,",         " 1",  " 1,",    " 1,2,", " 1,2,3,",  " 1 2 ",  " s",
    " s,",       " s,4,3", " s,t,",      " s=", " (",     " 1+",   " -",       " '",     " 1,'",
    " <",        " %",     " %eax,",     " 0f", " 0f:",   " s@",   " 1 \"a\"", " \"a\"", " \"a\",",
    " \"a\",1,", " s,\"",  " .sizeof.(", " \"", " \"a\\", " \\",
};

// Undoes what earlier statements may have begun, and opens the block that a directive needs before
// it looks at its operands.
std::string opening_for(const std::string& name) {
  // The tests check no message text, so it does not matter if one of these has nothing to undo and
  // is complained about.
  const std::string reset = ".endif; .text; .att_syntax; .bundle_unlock\n";
  if (name.starts_with(".cfi_")) return reset + ".cfi_startproc\n";
  if (name.starts_with(".seh_")) return reset + ".seh_proc f\n";
  const std::set<std::string> in_definition{".dim", ".line", ".scl", ".size",
                                            ".tag", ".type", ".val"};
  return in_definition.contains(name) ? reset + ".def d\n" : reset;
}

// Both tests leave these names out of their loops, because the marks printed after them would be
// lost. `.rva` still gets its turn, as the very last statement of the first test's last file.
bool ends_the_run(const std::string& name) {
  return name == ".abort" || name == ".ABORT" || name == ".rva";
}

// The parameter is the option that the assembler is run with, so each test is repeated for each
// mode.
class EveryDirective : public testing::TestWithParam<std::string> {};

// Each cut-off statement is a file of its own, and one run takes those of all the directives.
TEST_P(EveryDirective, SurvivesBeingCutOffByTheEndOfAFile) {
  for (const std::string& operands : broken_operands) {
    const Scratch scratch;
    Command arguments{GetParam()};
    for (const std::string& name : directive_names()) {
      if (ends_the_run(name)) continue;
      // The size of the list before the push serves as a number that keeps the file names apart.
      // The option is already in the list, so the first file's name starts with 1.
      arguments.push_back(std::to_string(arguments.size()) + name + ".s");
      scratch.write(arguments.back(), opening_for(name) + name + operands);
    }
    // The mark is printed once the files before it have been read, and the leading `.endif` keeps
    // a conditional left open by the last of them from skipping it.
    arguments.push_back(scratch.write("last.s", ".endif; .print \"done\"; .rva" + operands));

    SCOPED_TRACE(operands);
    // The time limit turns a handler that loops at the end of its input into a failure instead of
    // a test that hangs.
    const Assembly result = run_kel(scratch, arguments, "a.out", {.processor_seconds = 20});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("done\n")) << result.err;
  }
}

TEST_P(EveryDirective, LeavesTheNextStatementAlone) {
  // These read the lines behind them as a body, or stop the reading altogether, so a `.print` on
  // the next line would not be carried out.
  const std::set<std::string> take_what_follows{".macro", ".irp", ".irpc", ".rep", ".end"};
  std::string source;
  Lines statements;
  for (const std::string& name : directive_names()) {
    if (ends_the_run(name) || take_what_follows.contains(name)) continue;
    for (const std::string& operands : broken_operands) {
      // An open quote does take in the end of its line.
      const bool opens_string = std::count(operands.begin(), operands.end(), '"') % 2 != 0;
      // An operand such as ` "a\` has one quote and is skipped, while ` 1 "a"` has two and is
      // kept. Those that end in an apostrophe are tried under `-f` alone, since elsewhere the line
      // end may be taken into the character constant.
      if (opens_string || (operands.ends_with('\'') && GetParam() != "-f")) continue;
      source += opening_for(name) + name + operands + "\n";
      // A condition that comes out false would skip the mark, so the block is closed before it.
      if (kel::is_conditional_directive(name)) source += ".endif\n";
      // The mark is the index that the statement is about to get in `statements`, which lets a
      // missing number be reported as the statement that swallowed it.
      source += ".print \"" + std::to_string(statements.size()) + "\"\n";
      statements.push_back(name + operands);
    }
  }

  // The line feed put in front lets mark 0 be searched for like the others, as a whole line.
  // Without one on both sides, mark 1 would be found inside 11.
  const std::string printed = "\n" + assemble(source, {GetParam()}).out;
  for (size_t number = 0; number < statements.size(); ++number) {
    EXPECT_NE(printed.find("\n" + std::to_string(number) + "\n"), std::string::npos)
        << statements[number];
  }
}

INSTANTIATE_TEST_SUITE_P(ScrubbedUnscrubbedAndMri, EveryDirective,
                         testing::Values("-w", "-f", "-M"));

TEST(Reference, NamesEveryDirective) {
  const std::string reference = read_file(source_path("docs/reference.md"));
  for (const kel::pseudo_op_entry& row : all_rows()) {
    // The name is looked up in lower case and with both backquotes, so `.ABORT` is satisfied by
    // the entry for `.abort`, but no name is satisfied by a longer one that starts with it.
    std::string quoted = "`." + std::string{row.name} + "`";
    for (char& c : quoted) c = util::to_lower(c);
    EXPECT_TRUE(reference.find(quoted) != std::string::npos) << quoted;
  }
}

}  // namespace
}  // namespace tests
