// The build tool that turns the instruction tables into constant data:
//
//   x86-table-generator OUTPUT SHARED-FAMILIES TABLE...

#include <cstdlib>
#include <fstream>

#include "assembler/config/x86/tables/generator/derivation.h"
#include "assembler/config/x86/tables/generator/table_reader.h"
#include "assembler/config/x86/tables/generator/table_writer.h"
#include "assembler/config/x86/tables/generator/text.h"
#include "assembler/config/x86/tables/generator/variants.h"

int main(int argc, char** argv) {
  using namespace kel::x86::generator;
  constexpr int first_table = 3;
  if (argc <= first_table) fail(argv[0], "expected", "OUTPUT SHARED-FAMILIES TABLE...");

  const table_file shared = read_table_file(argv[2], {});
  std::vector<table_line> lines;
  for (int i = first_table; i < argc; ++i) {
    const table_file file = read_table_file(argv[i], shared.families);
    lines.insert(lines.end(), file.lines.begin(), file.lines.end());
  }

  std::vector<form> forms = make_forms(lines);
  for (form& each : forms) derive_attributes(each);

  std::ofstream output{argv[1]};
  output << table_source(std::move(forms));
  output.close();
  if (!output) fail(argv[0], "cannot write", argv[1]);
  return EXIT_SUCCESS;
}
