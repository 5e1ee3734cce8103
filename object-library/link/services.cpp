/*
 * Settles where symbols end up once they have been gathered. Common symbols get room at the end of
 * their section, start and stop names are tied to a section, and symbols whose output section was
 * dropped move to one that stays. That last step walks the whole symbol table and relies on the
 * dropped section's own links, which must still show where it stood in the list. The rest are
 * plain defaults for a target vector, covering byte order, sections linked for their symbols
 * alone, relaxing and selection by flags.
 */
#include "object-library/link/services.h"

#include <algorithm>
#include <limits>

#include "object-library/core/target.h"
#include "object-library/link/relocated_contents.h"

namespace qiv {
namespace {

void define_at(qiv_link_hash_entry& entry, qiv_section& section, qiv_vma value) {
  entry.kind = qiv_link_hash_type::defined;
  entry.def_section = &section;
  entry.def_value = value;
}

// A home counts as gone when it is both flagged as excluded and out of the output's list. The
// address is worked out from the old placement before def_section is replaced, and the new value
// is relative to the neighbour: address 0x1010 with a neighbour at 0x1000 gives 0x10.
void fix_excluded_section_symbol(qiv_file& output, qiv_link_hash_entry& entry) {
  if (!entry.is_defined()) return;
  const qiv_section* home = entry.def_section->output_section;
  if (home == nullptr || !home->flags.has(QIV_SECTION_EXCLUDE) ||
      qiv_section_is_listed(output, home)) {
    return;
  }
  const qiv_vma address = entry.def_value + qiv_output_address(*entry.def_section);
  entry.def_section = &_qiv_nearby_section(output, *home, address);
  entry.def_value = address - entry.def_section->vma;
}

// The first section that stays, going from `start` by `link`.
qiv_section* first_kept(const qiv_file& output, qiv_section* start,
                        qiv_section* qiv_section::*link) {
  // A neighbour may itself be excluded or unlinked, so the walk goes on past it. The result is
  // null when the list ends first.
  while (start != nullptr &&
         (start->flags.has(QIV_SECTION_EXCLUDE) || !qiv_section_is_listed(output, start))) {
    start = start->*link;
  }
  return start;
}

bool differ(const qiv_section& a, const qiv_section& b, qiv_section_flags flags) {
  return (a.flags ^ b.flags).has(flags);
}

// The weightiest flags in which the neighbours differ decide between them.
bool prefers_previous(const qiv_section& previous, const qiv_section& removed,
                      const qiv_section& next, qiv_vma address) {
  constexpr qiv_section_flags memory_kind = QIV_SECTION_ALLOC | QIV_SECTION_THREAD_LOCAL;
  // Here the neighbours differ in how they are loaded. The previous one wins if the next is of
  // another memory kind than the removed section, or if the previous is loaded and the next is
  // not.
  if (differ(previous, next, memory_kind | QIV_SECTION_LOAD)) {
    return differ(next, removed, memory_kind) ||
           (previous.flags.has(QIV_SECTION_LOAD) && !next.flags.has(QIV_SECTION_LOAD));
  }
  // The neighbours disagree on this flag, so exactly one of them agrees with the removed section,
  // and that one is taken. READONLY is tried before CODE and so outweighs it.
  for (const qiv_section_flags flag : {QIV_SECTION_READONLY, QIV_SECTION_CODE}) {
    if (differ(previous, next, flag)) return differ(next, removed, flag);
  }
  // With equal flags the address decides. If the next section starts at 0x2000, a symbol at 0x1ff0
  // goes to the previous one, and a symbol at 0x2000 to the next, with value 0.
  return address < next.vma;
}

}  // namespace

bool qiv_generic_define_common_symbol(qiv_file& /*output*/, qiv_link_context& /*context*/,
                                      qiv_link_hash_entry& entry) {
  // The power must be below the width of an address, or the shift that makes the alignment would
  // be undefined.
  const uint32_t power = entry.common_info.alignment_power;
  if (!qiv_assert(entry.kind == qiv_link_hash_type::common &&
                  power < std::numeric_limits<qiv_vma>::digits)) {
    return fail(qiv_error::invalid_operation);
  }
  qiv_section& section = *entry.common_info.section;
  // With a section size of 10, a power of 3 and a symbol of 8 bytes, the symbol starts at 16 and
  // the section grows to 24. Both failures return before the entry or the section has been
  // changed.
  const uint64_t start = util::align_up(section.size, uint64_t{1} << power);
  if (start + entry.common_size > std::numeric_limits<qiv_size>::max()) {
    return fail(qiv_error::file_too_big);
  }
  define_at(entry, section, start);
  section.size = start + entry.common_size;
  // The section must be aligned at least as strictly as its strictest symbol, or the aligned
  // offset would not give an aligned address.
  section.alignment_power = std::max(section.alignment_power, power);
  section.flags |= QIV_SECTION_ALLOC;
  // The section now reserves memory without having bytes in the file.
  section.flags.clear(QIV_SECTION_IS_COMMON | QIV_SECTION_HAS_CONTENTS);
  return true;
}

qiv_link_hash_entry* qiv_generic_define_start_stop(qiv_link_context& context, std::string_view name,
                                                   qiv_section& section) {
  qiv_link_hash_entry* entry =
      qiv_link_hash_lookup(context.symbol_table, name, qiv_lookup::find, link_follow::yes);
  if (entry == nullptr || !entry->is_undefined()) return nullptr;
  define_at(*entry, section, 0);
  return entry;
}

// Asks the neighbour behind, or the file's tail when there is none, whether it still points back.
// A removed section keeps its own links, so those alone would prove nothing.
bool qiv_section_is_listed(const qiv_file& file, const qiv_section* section) {
  return section != nullptr &&
         (section->next != nullptr ? section->next->prev : file.last_section) == section;
}

void _qiv_fix_excluded_sec_syms(qiv_file& output, qiv_link_context& context) {
  qiv_link_hash_traverse(*context.symbol_table, [&](qiv_link_hash_entry& entry) {
    fix_excluded_section_symbol(output, entry);
    return true;
  });
}

qiv_section& _qiv_nearby_section(qiv_file& output, const qiv_section& removed, qiv_vma address) {
  // Sections may have been added in its place since, so its own link forward is not used.
  qiv_section* behind = removed.prev != nullptr ? removed.prev->next : removed.owner->first_section;
  // Each side is searched outwards on its own. If neither has a section that stays, the symbol
  // becomes absolute; if one has, it is taken without comparing flags.
  qiv_section* previous = first_kept(output, removed.prev, &qiv_section::prev);
  qiv_section* next = first_kept(output, behind, &qiv_section::next);
  if (previous == nullptr) return next != nullptr ? *next : qiv_absolute_section;
  return next == nullptr || prefers_previous(*previous, removed, *next, address) ? *previous
                                                                                 : *next;
}

bool qiv_link_check_relocs(qiv_file& file, qiv_link_context& context) {
  return file.target->_link_check_relocs(file, context);
}

// An unknown byte order on either side matches anything, so the check fails for a mix of big and
// little endian alone.
bool _qiv_generic_verify_endian_match(qiv_file& input, qiv_link_context& context) {
  const qiv_endian given = input.target->byteorder;
  const qiv_endian wanted = context.output_file->target->byteorder;
  if (given == wanted || given == qiv_endian::unknown || wanted == qiv_endian::unknown) return true;
  if (given == qiv_endian::big) {
    _qiv_error_handler("%pB: compiled for a big endian system and target is little endian", input);
  } else {
    _qiv_error_handler("%pB: compiled for a little endian system and target is big endian", input);
  }
  return fail(qiv_error::wrong_format);
}

void _qiv_generic_link_just_syms(qiv_section& section, qiv_link_context& /*context*/) {
  // The kind keeps qiv_is_discarded from taking the section for a dropped one, which its absolute
  // output section would otherwise suggest.
  section.information_kind = qiv_section_information::just_symbols;
  section.output_section = &qiv_absolute_section;
  section.output_offset = section.vma;
}

bool qiv_generic_relax_section(qiv_file& /*file*/, qiv_section& /*section*/,
                               qiv_link_context& context, bool& again) {
  if (context.relocatable()) context.report("%P%F: --relax and -r may not be used together\n");
  // Tells the caller that no further pass is needed.
  again = false;
  return true;
}

bool qiv_generic_lookup_section_flags(qiv_link_context& /*context*/,
                                      const qiv_section_flag_request* request,
                                      qiv_section& /*section*/) {
  if (request != nullptr) _qiv_error_handler("INPUT_SECTION_FLAGS are not supported");
  return request == nullptr;
}

}  // namespace qiv
