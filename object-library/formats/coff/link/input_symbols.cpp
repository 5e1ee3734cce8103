// The output may be of any format. Only a COFF output's table has room for what COFF alone knows
// of a symbol.

#include "object-library/formats/coff/link/input_symbols.h"

#include <algorithm>

#include "object-library/formats/coff/link/hash_table.h"
#include "object-library/formats/coff/raw_tables.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/formats/coff/symbol_records.h"
#include "object-library/link/input_symbols.h"
#include "object-library/link/relocated_contents.h"
#include "object-library/link/symbol_resolution.h"
#include "utility-library/characters.h"
#include "utility-library/scoped_value.h"

namespace qiv {
namespace {

// Enters each non-local symbol of an input in the link's table and stores the entry under its raw
// index in link_entries, where relocations later find it. With a COFF table, update also records
// class, type and auxiliary entries; with another, as_coff_entry gives null and that part is
// skipped. Archives go through the generic walk, which is handed coff_link_check_archive_element
// to judge members and add the symbols of those it takes. Once an object's symbols are in, its
// stab sections are prepared for merging.
coff_link_entry* as_coff_entry(qiv_link_hash_entry* entry, const qiv_link_context& context) {
  if (entry == nullptr || context.symbol_table->table_kind != link_table_kind::coff) return nullptr;
  return static_cast<coff_link_entry*>(&entry->behind_warning());
}

// A type without a base type, such as that of any function, fits all that are derived alike.
bool types_conflict(uint16_t a, uint16_t b) {
  // In COFF's encoding 0x24 is a function returning int and 0x20 a function with no base type.
  // These two agree, while 0x24 and 0x25 conflict because both name a base type and they differ.
  if (a == coff_null_type || b == coff_null_type || a == b) return false;
  return (a & coff_derived_type_mask) != (b & coff_derived_type_mask) ||
         ((a & coff_base_type_mask) != 0 && (b & coff_base_type_mask) != 0);
}

// One external symbol of an input, on its way into the table.
class ExternalSymbol {
 public:
  ExternalSymbol(qiv_file& file, qiv_link_context& context, const coff_symbol_entry& raw,
                 uint32_t index, coff_symbol_kind kind)
      : file_(file), context_(context), raw_(raw), index_(index), kind_(kind) {}

  bool add() {
    const std::optional<std::string_view> name = coff_link_symbol_name(file_, raw_);
    if (!name) return false;
    // Comes first, since the search for an earlier entry reads the name and the section that are
    // set here.
    describe(*name);
    qiv_link_hash_entry* entry = entry_that_stands_for_it();
    if (entry == nullptr) {
      // Skipped when an entry already stands for the symbol, so that a permitted repeat is not
      // taken for a second definition.
      entry = coff_backend(file_).link_add_one_symbol(context_, file_, symbol_, nullptr);
      if (entry == nullptr) return false;
    }
    coff_data(file_).link_entries[index_] = entry;

    // No section of an input could promise more.
    uint32_t& alignment = entry->behind_warning().common_info.alignment_power;
    // A power of 4 with a backend default of 2 becomes 2, that is 4 bytes instead of 16.
    alignment = std::min(alignment, coff_backend(file_).default_section_alignment_power);
    if (is_section_symbol()) size_section();
    coff_link_entry* own = as_coff_entry(entry, context_);
    return own == nullptr || update(*own);
  }

 private:
  bool is_pe() const { return coff_data(file_).is_pe; }
  bool is_section_symbol() const { return kind_ == coff_symbol_kind::pe_section && is_pe(); }
  bool is_pe_weak() const {
    return raw_.storage_class == coff_storage_class::weak_external && is_pe();
  }

  void describe(std::string_view name) {
    // The symbol starts as an undefined reference, and stays one unless the lines below find a
    // section for it.
    symbol_ = {.name = name, .section = &qiv_undefined_section, .value = raw_.value, .copy = true};
    if (kind_ != coff_symbol_kind::undefined) symbol_.flags = QIV_SYMBOL_GLOBAL;
    if (kind_ == coff_symbol_kind::pe_section) symbol_.flags.set(QIV_SYMBOL_SECTION);
    if (is_pe_weak() || raw_.storage_class == coff_storage_class::plain_weak_external) {
      // Assigned rather than added, so weak takes the place of the global flag.
      symbol_.flags = QIV_SYMBOL_WEAK;
    }
    if (kind_ == coff_symbol_kind::common) symbol_.section = &qiv_common_section;
    // Symbols without a section number end here, which leaves the common section set above in
    // place.
    if (raw_.section_number == coff_undefined_section_number) return;

    qiv_section& section = coff_section_from_target_index(file_, raw_.section_number);
    is_discarded_ = qiv_is_discarded(section);
    // The symbol keeps the undefined section and so is added as a reference. is_discarded_ tells
    // update that the input did define it.
    if (is_discarded_) return;
    symbol_.section = &section;
    // An address of 0x1020 in a section at 0x1000 becomes the offset 0x20. A PE value is an offset
    // already.
    if (!is_pe()) symbol_.value -= section.vma;
  }

  qiv_link_hash_entry* find_entry() const {
    return qiv_link_hash_lookup(context_.symbol_table, symbol_.name, qiv_lookup::find,
                                link_follow::no);
  }

  // Some symbols may come many times without being duplicates. Null for the first, and for others.
  qiv_link_hash_entry* entry_that_stands_for_it() const {
    if (is_section_symbol()) return earlier_section_symbol();
    // A compiler may put one pooled string into sections of two names.
    if (!is_pe() || !symbol_.name.starts_with("??_") ||
        coff_comdat_name(*symbol_.section) != symbol_.name) {
      return nullptr;
    }
    qiv_link_hash_entry* entry = find_entry();
    // The earlier definition must also sit in a comdat named after the symbol. The first copy
    // finds no entry, gets null and is added in the usual way; later copies share its entry.
    const bool is_pooled = entry != nullptr && entry->kind == qiv_link_hash_type::defined &&
                           coff_comdat_name(*entry->def_section) == symbol_.name;
    return is_pooled ? entry : nullptr;
  }

  qiv_link_hash_entry* earlier_section_symbol() const {
    qiv_link_hash_entry* entry = find_entry();
    const coff_link_entry* own = as_coff_entry(entry, context_);
    // An earlier undefined entry is no clash, as a mere reference does not say what kind of symbol
    // it expects. After the warning the entry is shared all the same.
    if (own != nullptr && !own->is_pe_section_symbol && !own->is_undefined()) {
      _qiv_error_handler("warning: symbol `%s' is both section and non-section", symbol_.name);
    }
    return entry;
  }

  // Some tools give the size of an uninitialised section only in its symbol.
  void size_section() const {
    qiv_section& section = *symbol_.section;
    // Standard sections belong to no single file, so their size must not be changed. A symbol of a
    // discarded section ends here too, because describe left it in the undefined section.
    if (raw_.aux_count == 0 || qiv_is_standard_section(&section)) return;
    qiv_assert(raw_.aux_count == 1);
    coff_symbol_entry as_static = raw_;
    // The storage class decides how an auxiliary entry is read, and the section length is in the
    // form that goes with a static symbol.
    as_static.storage_class = coff_storage_class::static_;
    // A .bss of size 0 whose symbol gives a length of 0x200 becomes 0x200 long. A size that is
    // already known stays.
    if (section.size == 0) {
      section.size = coff_raw_aux(file_, as_static, index_ + 1).get(coff_aux::length);
    }
  }

  bool update(coff_link_entry& entry) const {
    if (is_section_symbol()) entry.is_pe_section_symbol = true;
    // The marker keeps a name that stays undefined out of the output unless a relocation needs it,
    // and stops archive members from being pulled in for it.
    if (is_discarded_ && kind_ == coff_symbol_kind::global) {
      entry.output_index = coff_defined_in_discarded;
    }
    if (!says_more_than(entry)) return true;
    entry.storage_class = raw_.storage_class;
    if (types_conflict(entry.type, raw_.type)) {
      _qiv_error_handler("warning: type of symbol `%s' changed from %d to %d in %pB", symbol_.name,
                         entry.type, raw_.type, file_);
    }
    // A vaguer type does not replace a fuller one: after 0x24, a later 0x20 leaves 0x24 in place.
    if ((raw_.type & coff_base_type_mask) != 0 || entry.type == coff_null_type) {
      entry.type = raw_.type;
    }
    return take_aux_entries(entry);
  }

  bool says_more_than(const coff_link_entry& entry) const {
    if (entry.storage_class == coff_storage_class::none && entry.type == coff_null_type)
      return true;
    // A definition in a section that stays replaces whatever a mere reference recorded.
    if (raw_.section_number != coff_undefined_section_number && !is_discarded_) return true;
    // Until a definition is known, a non-zero value such as the size of a common symbol is still
    // news, and so is a definition that was discarded.
    return (is_discarded_ || raw_.value != 0) && !entry.is_defined();
  }

  // Those of an earlier symbol go even when this one has none: they belonged to its class.
  bool take_aux_entries(coff_link_entry& entry) const {
    entry.aux = {};
    entry.aux_file = &file_;
    entry.aux_owner_index = index_;
    entry.alternate_index.reset();
    if (raw_.aux_count == 0) return true;
    // Taken from the table's storage, because the entry holds a mere view of the array and
    // outlives this object.
    auto* first = static_cast<coff_aux_entry*>(
        qiv_hash_allocate(*context_.symbol_table, raw_.aux_count * sizeof(coff_aux_entry)));
    if (first == nullptr) return false;
    for (uint32_t i = 0; i < raw_.aux_count; ++i) {
      // The memory is raw, so each entry is constructed in place.
      new (first + i) coff_aux_entry{coff_raw_aux(file_, raw_, index_ + 1 + i)};
    }
    entry.aux = {first, raw_.aux_count};
    if (!is_pe_weak() || raw_.aux_count != 1) return true;
    const uint32_t alternate = first->get(coff_aux::tag_index);
    // The index counts in this file's raw table. It is checked here, and coff_weak_alternate later
    // looks it up in aux_file.
    if (alternate >= coff_data(file_).raw_symbol_count) return fail(qiv_error::bad_value);
    entry.alternate_index = alternate;
    return true;
  }

  qiv_file& file_;
  qiv_link_context& context_;
  // Refers to the caller's copy, so this object must not outlive it.
  const coff_symbol_entry& raw_;
  uint32_t index_;
  coff_symbol_kind kind_;
  link_symbol symbol_;
  // Set by describe, so it means nothing before that has run.
  bool is_discarded_ = false;
};

// ".stab", or ".stab.1" and the like.
bool is_stab_section_name(std::string_view name) {
  constexpr std::string_view numbered = ".stab.";
  // ".stab.1" matches, while ".stabstr", ".stab." and ".stab.index" do not. The size test keeps
  // the digit lookup within the name.
  return name == ".stab" || (name.starts_with(numbered) && name.size() > numbered.size() &&
                             util::is_digit(name[numbered.size()]));
}

bool merge_stabs(qiv_file& file, qiv_link_context& context) {
  qiv_section* strings = qiv_get_section_by_name(file, ".stabstr");
  if (strings == nullptr || context.relocatable() || context.traditional_output ||
      !context.keeps_debugging() || context.symbol_table->table_kind != link_table_kind::coff) {
    return true;
  }
  // Carried from one stab section of the file to the next, so it must not be reset inside the
  // loop.
  qiv_size string_offset = 0;
  for (qiv_section& section : file.sections()) {
    if (!is_stab_section_name(section.name)) continue;
    coff_section_data* data = coff_need_section_data(section);
    if (data == nullptr) return false;
    const std::optional<stab_section_record*> record = _qiv_link_section_stabs(
        file, coff_link_table_of(context).stabs, section, *strings, &string_offset);
    if (!record) return false;
    // link_section looks for this record and, when there is one, hands the section to the stab
    // writer.
    data->stabs = *record;
  }
  return true;
}

bool coff_link_add_symbols(qiv_file& file, qiv_link_context& context) {
  coff_file_data& data = coff_data(file);
  const uint32_t count = data.raw_symbol_count;
  if (count == 0) return true;
  // A callback may read the file's symbols, which would free the tables.
  const util::ScopedValue keep_symbols{data.raw_symbols.keep, true};
  const util::ScopedValue keep_strings{data.strings.keep, true};
  const auto entries = qiv_new_array<qiv_link_hash_entry*>(file, count);
  if (!entries) return false;
  // Stored before the loop, because add() writes to it through coff_data. Local symbols and
  // auxiliary entries leave their places alone, and coff_link_entry_at takes null there to mean
  // local.
  data.link_entries = *entries;

  for (uint32_t index = 0; index < count;) {
    coff_symbol_entry raw = coff_raw_symbol(file, index);
    // With 3 entries left, a symbol may bring 2 auxiliary ones but not 3. This also keeps index
    // from running past count.
    if (raw.aux_count >= count - index) return fail(qiv_error::bad_value);
    const coff_symbol_kind kind = coff_backend(file).classify_symbol(file, raw);
    if (kind != coff_symbol_kind::local && !ExternalSymbol{file, context, raw, index, kind}.add()) {
      return false;
    }
    index += 1 + raw.aux_count;
  }
  return merge_stabs(file, context);
}

// A common symbol never pulls a member in.
archive_member_verdict coff_link_check_archive_element(qiv_file& member, qiv_link_context& context,
                                                       qiv_link_hash_entry& entry,
                                                       std::string_view name) {
  const coff_link_entry* own = as_coff_entry(&entry, context);
  // A definition that went with a discarded section must not be replaced by an archive member, so
  // the marker set in update refuses it here.
  if (!coff_is_coff_family(member) || entry.kind != qiv_link_hash_type::undefined ||
      (own != nullptr && own->output_index == coff_defined_in_discarded)) {
    return archive_member_verdict::not_needed;
  }
  qiv_file* chosen = context.callback_table->on_archive_member(context, member, name);
  if (chosen == nullptr) return archive_member_verdict::not_needed;
  // The callback may choose another file than the member, so the symbols are added through the
  // chosen file's own target.
  return chosen->target->_link_add_symbols(*chosen, context) ? archive_member_verdict::included
                                                             : archive_member_verdict::failed;
}

}  // namespace

bool _qiv_coff_link_add_symbols(qiv_file& file, qiv_link_context& context) {
  if (file.format == qiv_format::archive) {
    return _qiv_generic_link_add_archive_symbols(file, context, coff_link_check_archive_element);
  }
  if (file.format != qiv_format::object) return fail(qiv_error::wrong_format);
  // By the time the cache is freed, the auxiliary entries have been copied into the table's
  // storage and the symbols were added with copy set.
  return coff_read_raw_symbols(file) && coff_link_add_symbols(file, context) &&
         (context.keep_input_memory || coff_free_symbol_cache(file));
}

bool coff_weak_external_has_definition(qiv_symbol& symbol) {
  const coff_native_entry* native = coff_native_entries_of(symbol);
  if (native == nullptr || native->symbol.aux_count == 0) return false;
  const coff_storage_class storage_class = native->symbol.storage_class;
  if (storage_class != coff_storage_class::weak_external &&
      storage_class != coff_storage_class::plain_weak_external) {
    return false;
  }
  // The native table holds a pointer to the alternate instead of a raw index. There is a first
  // entry, as aux_count was tested above.
  const coff_native_entry* alternate = native->aux_entries().front().index_target;
  if (alternate == nullptr || !alternate->is_symbol) return false;
  const int32_t section = alternate->symbol.section_number;
  // An absolute alternate counts as a definition; an undefined or debugging one does not.
  return section != coff_undefined_section_number && section != coff_debug_section_number;
}

}  // namespace qiv
