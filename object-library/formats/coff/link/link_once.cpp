// Sections that belong to one function or variable share a key, under which the first of each name
// is remembered.

#include "object-library/formats/coff/link/link_once.h"

#include "object-library/formats/coff/private_data.h"
#include "object-library/link/link_once.h"

namespace qiv {
namespace {

// In ".zem.linkonce.t.name", a kind and a dot come before the key.
std::string_view key_of(const qiv_section& section) {
  constexpr std::string_view prefix = ".zem.linkonce.";
  if (const auto name = coff_comdat_name(section)) return *name;
  if (!section.name.starts_with(prefix)) return section.name;
  const size_t dot = section.name.find('.', prefix.size());
  return dot != std::string_view::npos ? section.name.substr(dot + 1) : section.name;
}

// Intermediate code stands for whatever sections its key will have.
bool are_duplicates(const qiv_section& a, const qiv_section& b) {
  return (a.owner->flags | b.owner->flags).has(QIV_FILE_PLUGIN) ||
         (coff_comdat_name(a).has_value() == coff_comdat_name(b).has_value() && a.name == b.name);
}

}  // namespace

bool coff_section_already_linked(qiv_file& /*file*/, qiv_section& section,
                                 qiv_link_context& context) {
  if (qiv_is_absolute(section.output_section) || !section.flags.has(QIV_SECTION_LINK_ONCE) ||
      section.flags.has(QIV_SECTION_GROUP)) {
    return false;
  }
  already_linked_entry* entry = qiv_section_already_linked_table_lookup(key_of(section));
  for (already_linked_node& kept : util::linked(entry != nullptr ? entry->first : nullptr)) {
    if (are_duplicates(section, *kept.section)) {
      return _qiv_handle_already_linked(section, kept, context);
    }
  }
  link_record_first_section(entry, section, context);
  return false;
}

std::string_view coff_group_name(qiv_file& file, const qiv_section& section) {
  if (!coff_is_coff_family(file)) return {};
  return coff_comdat_name(section).value_or(std::string_view{});
}

}  // namespace qiv
