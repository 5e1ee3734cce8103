// What must hold for each row of each directive table, whoever wrote its handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "assembler/config/coff/hooks.h"
#include "assembler/config/x86/hooks.h"
#include "assembler/debug/call_frames.h"
#include "assembler/directives/conditionals.h"
#include "assembler/directives/standard_directives.h"
#include "tests/support/assemble.h"

namespace tests {
namespace {

// One name for each pair of handler and argument.
Lines directive_names() {
  std::set<std::pair<uintptr_t, int>> seen;
  Lines names;
  for (const kel::pseudo_op_table table :
       {kel::i386_directive_table(), kel::coff_directive_table(), kel::standard_directive_table(),
        kel::cfi_directive_table()}) {
    for (const kel::pseudo_op_entry& row : table) {
      if (seen.emplace(reinterpret_cast<uintptr_t>(row.handler), row.argument).second) {
        names.push_back("." + std::string{row.name});
      }
    }
  }
  return names;
}

const Lines broken_operands = {
    "",          " ",      " ,",         " 1",  " 1,",    " 1,2,", " 1,2,3,",  " 1 2 ",  " s",
    " s,",       " s,4,3", " s,t,",      " s=", " (",     " 1+",   " -",       " '",     " 1,'",
    " <",        " %",     " %eax,",     " 0f", " 0f:",   " s@",   " 1 \"a\"", " \"a\"", " \"a\",",
    " \"a\",1,", " s,\"",  " .sizeof.(", " \"", " \"a\\", " \\",
};

// Some directives look at their operands only inside a block of their own.
std::string opening_for(const std::string& name) {
  if (name.starts_with(".cfi_")) return ".cfi_startproc\n";
  if (name.starts_with(".seh_")) return ".seh_proc f\n";
  const std::set<std::string> in_definition{".dim", ".line", ".scl", ".size",
                                            ".tag", ".type", ".val"};
  return in_definition.contains(name) ? ".def d\n" : "";
}

class EveryDirective : public testing::TestWithParam<const char*> {};

// Each cut-off statement is a file of its own, and one run takes all those of a directive.
TEST_P(EveryDirective, SurvivesBeingCutOffByTheEndOfAFile) {
  const Scratch scratch;
  for (const std::string& name : directive_names()) {
    Command arguments{GetParam()};
    for (const std::string& operands : broken_operands) {
      arguments.push_back(std::to_string(arguments.size()) + ".s");
      scratch.write(arguments.back(), opening_for(name) + name + operands);
    }
    SCOPED_TRACE(name);
    const Assembly result = run_kel(scratch, arguments, "a.out", {.processor_seconds = 10});
    EXPECT_LE(result.status, 1);
    EXPECT_NE(result.err, "");
  }
}

TEST_P(EveryDirective, LeavesTheNextStatementAlone) {
  const std::set<std::string> take_a_body_or_stop{".macro", ".irp",   ".irpc", ".rep",
                                                  ".abort", ".ABORT", ".end",  ".rva"};
  for (const std::string& name : directive_names()) {
    if (take_a_body_or_stop.contains(name)) continue;
    std::string source;
    std::string expected;
    for (const std::string& operands : broken_operands) {
      // An open quote does take in the end of its line.
      const bool opens_string = std::count(operands.begin(), operands.end(), '"') % 2 != 0;
      if (opens_string || (operands.ends_with('\'') && GetParam() != std::string{"-f"})) continue;
      const std::string mark = "after" + std::to_string(source.size());
      source += opening_for(name) + name + operands + "\n";
      if (kel::is_conditional_directive(name)) source += ".endif\n";
      source += ".warning \"" + mark + "\"\n";
      expected += mark + " ";
    }

    SCOPED_TRACE(name);
    const std::string messages = assemble(source, {GetParam()}).messages() + "\n";
    std::string seen;
    for (size_t at = 0; (at = messages.find("Warning: after", at)) != std::string::npos;) {
      at = messages.find("after", at);
      seen += messages.substr(at, messages.find('\n', at) - at) + " ";
    }
    EXPECT_EQ(seen, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(ScrubbedUnscrubbedAndMri, EveryDirective,
                         testing::Values("-w", "-f", "-M"));

}  // namespace
}  // namespace tests
