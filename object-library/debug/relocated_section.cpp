// The file may be part of a real link meanwhile, so everything that the link code reads from it is
// set aside first. Relocating needs no symbol to be resolved, so the link's table stays empty.

#include "object-library/debug/relocated_section.h"

#include <algorithm>

#include "object-library/link/link_order.h"
#include "object-library/link/relocated_contents.h"
#include "utility-library/scoped_value.h"

namespace qiv {
namespace {

// A format may keep its relocations, which point into the vector, so that must last like the file.
std::optional<qiv_symbol_table> lasting_symbols(qiv_file& file) {
  const auto symbols = qiv_read_symbols(file);
  if (!symbols) return std::nullopt;
  const auto copy = qiv_new_array<qiv_symbol*>(file, symbols->size());
  if (copy) std::copy(symbols->begin(), symbols->end(), copy->begin());
  return copy;
}

void link_sections_into_themselves(const qiv_file& file) {
  for (qiv_section& section : file.sections()) {
    const bool is_linked_elsewhere =
        section.flags.has(QIV_SECTION_DEBUGGING) && section.output_section != &section;
    if (section.output_section != nullptr && !is_linked_elsewhere) continue;
    section.output_section = &section;
    section.output_offset = 0;
  }
}

bool relocate(qiv_file& file, qiv_section& section, MutableBytes buffer, qiv_symbol_table symbols) {
  const util::ScopedValue next_input{file.next_link_input, nullptr};
  const util::ScopedValue table{file.link_hash_table, nullptr};
  const util::ScopedValue is_output{file.linker_output, false};
  const SavedOutputPlaces places{file};
  link_sections_into_themselves(file);

  qiv_link_callbacks silent;
  qiv_link_context context{.callback_table = &silent,
                           .symbol_table = _qiv_generic_link_hash_table_create(file),
                           .output_file = &file,
                           .input_chain = &file};
  if (context.symbol_table == nullptr) return false;
  link_order order{
      .type = link_order_type::indirect, .size = section.size, .input_section = &section};
  const bool relocated =
      qiv_get_relocated_section_contents(file, context, order, buffer, false, symbols);
  _qiv_generic_link_hash_table_free(file);
  return relocated;
}

}  // namespace

std::optional<qiv_buffer> qiv_simple_get_relocated_section_contents(qiv_file& file,
                                                                    qiv_section& section,
                                                                    qiv_symbol_table symbols) {
  // Reading the plain contents also proves that the size is not just a damaged header's claim.
  auto contents = qiv_malloc_and_get_section(file, section);
  const auto kind = file.flags & (QIV_FILE_HAS_RELOCS | QIV_FILE_EXECUTABLE | QIV_FILE_DYNAMIC);
  if (!contents || kind != QIV_FILE_HAS_RELOCS || !section.flags.has(QIV_SECTION_RELOC))
    return contents;

  const auto table = symbols.empty() ? lasting_symbols(file) : symbols;
  if (!table || !contents->resize(std::max(section.raw_size, section.size)) ||
      !relocate(file, section, *contents, *table)) {
    return std::nullopt;
  }
  return contents;
}

}  // namespace qiv
