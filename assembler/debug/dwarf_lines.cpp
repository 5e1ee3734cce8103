// Decides which debug sections the assembler adds. What the source has written itself is left
// alone: a compiler usually brings ".debug_info", and leaves only the line table to be made.

#include "assembler/debug/dwarf_lines.h"

#include "assembler/debug/compilation_unit.h"
#include "assembler/debug/debug_data.h"
#include "assembler/debug/line_rows.h"
#include "assembler/debug/line_steps.h"
#include "assembler/debug/line_table.h"
#include "assembler/debug/line_views.h"
#include "assembler/output_file.h"

namespace kel {

namespace {

// Null unless the source has put bytes into the section.
qiv::qiv_section* written_by_source(std::string_view name) {
  qiv::qiv_section* section = qiv::qiv_get_section_by_name(*output_file, name);
  return section != nullptr && section_is_nonempty(section) ? section : nullptr;
}

}  // namespace

void dwarf2_finish() {
  const bool has_rows = !sections_with_rows().empty();
  const bool has_unit = written_by_source(".debug_info") != nullptr;
  qiv::qiv_section* line_section = written_by_source(".debug_line");
  if (line_section != nullptr && has_rows && any_location_announced()) {
    kel_fatal("duplicate .debug_line sections");
  }

  line_rows_join();

  // A unit refers to a line table even if it has no code.
  if (line_section == nullptr && (has_rows || has_unit)) {
    line_section = open_debug_section(".debug_line");
    write_line_table(line_section);
  }
  if (has_rows && !has_unit) write_compilation_unit(line_section);

  // The rows are in the table's frags now, and the writer needs the memory more.
  line_rows_release();
}

}  // namespace kel
