// Reading and writing the symbols of COMDAT sections. A file may have a section for every function,
// so both directions pass over the symbols once, and not once for each section.

#include "object-library/formats/coff/comdat.h"

#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/sections.h"

namespace qiv {
namespace {

coff_symbol_chains chain_symbols_by_section(qiv_file& file) {
  const coff_file_data& data = coff_data(file);
  const auto section_limit = static_cast<size_t>(coff_next_section_number(file));
  coff_symbol_chains chains{std::vector(section_limit, coff_symbol_chains::end),
                            std::vector(data.raw_symbol_count, coff_symbol_chains::end)};
  std::vector<uint32_t> last(section_limit, coff_symbol_chains::end);
  for (uint32_t index = 0; index < data.raw_symbol_count; ++index) {
    const coff_symbol_entry symbol = coff_raw_symbol(file, index);
    if (const auto number = static_cast<uint32_t>(symbol.section_number); number < section_limit) {
      const uint32_t previous = std::exchange(last[number], index);
      (previous == coff_symbol_chains::end ? chains.first[number] : chains.next[previous]) = index;
    }
    index += symbol.aux_count;
  }
  return chains;
}

std::optional<std::string_view> name_of(qiv_file& file, const coff_symbol_entry& symbol) {
  const std::optional<std::string_view> name = coff_get_symbol_name(file, symbol);
  if (!name) _qiv_error_handler("%pB: unable to load COMDAT section name", file);
  return name;
}

// The selection in the section's own symbol; nothing when the entry is no such symbol.
std::optional<coff_comdat_selection> read_selection(const qiv_section& section, uint32_t index) {
  qiv_file& file = *section.owner;
  const coff_symbol_entry symbol = coff_raw_symbol(file, index);
  const std::optional<std::string_view> name = name_of(file, symbol);
  if (!name) return std::nullopt;

  const bool is_static = symbol.storage_class == coff_storage_class::static_;
  if ((!is_static && symbol.storage_class != coff_storage_class::external) ||
      (symbol.type & coff_base_type_mask) != coff_null_type || symbol.value != 0) {
    _qiv_error_handler("%pB: error: unexpected symbol '%s' in COMDAT section", file, *name);
    return std::nullopt;
  }
  if (is_static && *name != section.name) {
    _qiv_error_handler("%pB: warning: COMDAT symbol '%s' does not match section name '%s'", file,
                       *name, section.name);
  }
  if (index + 1 == coff_data(file).raw_symbol_count) {
    _qiv_error_handler("%pB: warning: no symbol for section '%s' found", file, *name);
    return std::nullopt;
  }
  return coff_comdat_selection{
      coff_raw_aux(file, symbol, index + 1).get(coff_aux::comdat_selection)};
}

qiv_section_flags flags_for(coff_comdat_selection selection) {
  switch (selection) {
    case coff_comdat_selection::no_duplicates:
    case coff_comdat_selection::associative: return {};
    case coff_comdat_selection::same_size:
      return QIV_SECTION_LINK_ONCE | QIV_SECTION_LINK_DUPLICATES_SAME_SIZE;
    case coff_comdat_selection::exact_match:
      return QIV_SECTION_LINK_ONCE | QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS;
    default: return QIV_SECTION_LINK_ONCE | QIV_SECTION_LINK_DUPLICATES_DISCARD;
  }
}

coff_comdat_selection selection_for(qiv_section_flags flags) {
  const qiv_section_flags rule = flags & QIV_SECTION_LINK_DUPLICATES;
  if (rule == QIV_SECTION_LINK_DUPLICATES_ONE_ONLY) return coff_comdat_selection::no_duplicates;
  if (rule == QIV_SECTION_LINK_DUPLICATES_SAME_SIZE) return coff_comdat_selection::same_size;
  if (rule == QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS) return coff_comdat_selection::exact_match;
  return coff_comdat_selection::any;
}

// The symbol of ".text$name" is "_name"; that of a section without a dollar sign is the next one.
bool is_comdat_symbol(std::string_view symbol_name, std::string_view section_name) {
  const size_t dollar = section_name.find('$');
  return dollar == std::string_view::npos ||
         (!symbol_name.empty() && symbol_name.substr(1) == section_name.substr(dollar + 1));
}

// Searches the section's symbols behind its own. False when memory is short.
bool note_comdat_symbol(qiv_section& section, const coff_symbol_chains& chains, uint32_t own) {
  qiv_file& file = *section.owner;
  for (uint32_t index = chains.next[own]; index != chains.end; index = chains.next[index]) {
    const coff_symbol_entry symbol = coff_raw_symbol(file, index);
    const std::optional<std::string_view> name = name_of(file, symbol);
    if (!name) break;
    if (!is_comdat_symbol(*name, section.name)) continue;
    coff_section_data* data = coff_need_section_data(section);
    if (data == nullptr) return false;
    data->comdat_symbol_index = index;
    data->group_name = coff_lasting_symbol_name(file, symbol);
    return data->group_name.has_value();
  }
  return true;
}

// The number of the link-once section of `file` that the symbol lies in, or 0.
size_t link_once_section_number(const qiv_file& file, const qiv_symbol& symbol) {
  const qiv_section* section = symbol.section;
  if (section == nullptr || !section->flags.has(QIV_SECTION_LINK_ONCE) ||
      &coff_section_from_target_index(file, section->target_index) != section) {
    return 0;
  }
  return static_cast<size_t>(section->target_index);
}

bool is_own_symbol_of_its_section(qiv_symbol& symbol) {
  const coff_native_entry* native = coff_native_entries_of(symbol);
  return native != nullptr && native->symbol.storage_class == coff_storage_class::static_ &&
         native->symbol.type == coff_null_type && native->symbol.aux_count != 0 &&
         symbol.name == symbol.section->name;
}

struct link_once_symbols {
  qiv_symbol* const* first = nullptr;  // places in the client's vector
  qiv_symbol* const* own = nullptr;
};

}  // namespace

std::optional<qiv_section_flags> coff_read_comdat(qiv_section& section) {
  qiv_file& file = *section.owner;
  if (!coff_read_raw_symbols(file)) return QIV_SECTION_LINK_ONCE;
  std::optional<coff_symbol_chains>& chains = coff_data(file).symbol_chains;
  if (!chains) chains = chain_symbols_by_section(file);

  const auto number = static_cast<size_t>(section.target_index);
  if (number >= chains->first.size() || chains->first[number] == chains->end) {
    return QIV_SECTION_LINK_ONCE;
  }
  const uint32_t own = chains->first[number];
  const std::optional<coff_comdat_selection> selection = read_selection(section, own);
  if (!selection) return QIV_SECTION_LINK_ONCE;
  if (!note_comdat_symbol(section, *chains, own)) return std::nullopt;
  return flags_for(*selection);
}

bool coff_prepare_comdat_symbols(qiv_file& file) {
  const qiv_symbol_table symbols = file.output_symbols();
  std::vector<link_once_symbols> sections(static_cast<size_t>(coff_next_section_number(file)));
  bool must_move = false;
  for (qiv_symbol*& symbol : symbols) {
    const size_t number = link_once_section_number(file, *symbol);
    if (number == 0) continue;
    link_once_symbols& found = sections[number];
    if (found.first == nullptr) found.first = &symbol;
    if (found.own != nullptr || !is_own_symbol_of_its_section(*symbol)) continue;
    found.own = &symbol;
    must_move = must_move || found.own != found.first;
    coff_native_entries_of(*symbol)[1].aux.set(
        coff_aux::comdat_selection, static_cast<uint8_t>(selection_for(symbol->section->flags)));
  }
  if (!must_move) return true;

  const auto moved = qiv_new_array<qiv_symbol*>(file, symbols.size() + 1);
  if (!moved) return false;
  auto out = moved->begin();
  for (qiv_symbol*& symbol : symbols) {
    const link_once_symbols& found = sections[link_once_section_number(file, *symbol)];
    if (&symbol == found.first && found.own != nullptr) *out++ = *found.own;
    if (&symbol != found.own) *out++ = symbol;
  }
  file.out_symbols = moved->data();
  return true;
}

}  // namespace qiv
