// Marks from a work list, since a chain of references may be as long as the link has sections.

#include "object-library/formats/coff/link/garbage_collection.h"

#include <algorithm>

#include "object-library/formats/coff/link/hash_table.h"
#include "object-library/formats/coff/relocation_reader.h"
#include "object-library/formats/coff/sections.h"

namespace qiv {
namespace {

// Marking goes out from the root sections along their relocations and sets gc_kept; sweeping then
// excludes each collectable section without the mark, and symbols defined in such sections are
// pointed at the undefined section. coff_gc_sections runs these passes in a fixed order, since
// each reads flags that an earlier one has set. One Marker serves all the roots, so a section that
// an earlier root reached is not followed again. gc_kept has to be clear on the input sections
// when marking begins, or their relocations would not be followed.
bool is_collectable(const qiv_section& section) {
  return section.owner != nullptr && coff_has_file_data(*section.owner);
}

bool name_starts_with_any(const qiv_section& section,
                          std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return section.name.starts_with(prefix); });
}

bool is_root(const qiv_section& section) {
  return (section.flags.has(QIV_SECTION_KEEP) && !section.flags.has(QIV_SECTION_EXCLUDE)) ||
         name_starts_with_any(section, {".vectors", ".ctors", ".dtors"});
}

// Such a section stays, but keeps no other alive.
bool is_always_kept(const qiv_section& section) {
  return section.flags.has(QIV_SECTION_DEBUGGING | QIV_SECTION_LINKER_CREATED) ||
         !section.flags.has(QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_RELOC) ||
         name_starts_with_any(section, {".idata", ".pdata", ".xdata", ".rsrc"});
}

// The section that a relocation against the symbol of that index keeps alive, or null.
qiv_section* coff_gc_reloc_section(const qiv_section& from, uint32_t index) {
  // The resolved entry is taken, so a reference through an alias keeps the section of the real
  // symbol. A null entry means a local symbol, whose section comes from the input's own table.
  const coff_link_entry* entry = coff_resolved_entry_at(*from.owner, index);
  if (entry == nullptr) {
    return &coff_symbol_section(from, coff_data(*from.owner).native_table[index].symbol);
  }
  if (entry->kind == qiv_link_hash_type::common) return entry->common_info.section;
  // A weak external without a definition leads to its alternate: if f is weak undefined and its
  // alternate g is defined, the section of g is kept. With neither defined the result is null,
  // which reach ignores.
  const coff_link_entry* definition = coff_link_definition(*entry);
  return definition != nullptr ? definition->def_section : nullptr;
}

class Marker {
 public:
  bool coff_gc_mark(qiv_section& root) {
    reach(&root);
    while (!pending_.empty()) {
      qiv_section& section = *pending_.back();
      pending_.pop_back();
      if (!follow_relocs(section)) return false;
    }
    return true;
  }

 private:
  void reach(qiv_section* section) {
    if (section == nullptr || qiv_is_standard_section(section)) return;
    // Testing and setting the mark in one step queues a section at most once, so two sections that
    // refer to each other cannot loop. A section without relocations is marked but not queued.
    if (!std::exchange(section->gc_kept, true) && is_collectable(*section) &&
        section->flags.has(QIV_SECTION_RELOC) && section->reloc_count != 0) {
      pending_.push_back(section);
    }
  }

  bool follow_relocs(qiv_section& section) {
    qiv_file& file = *section.owner;
    // Loads native_table, which both the bounds check below and coff_gc_reloc_section index.
    if (!coff_backend(file).read_symbol_table(file)) return false;
    const auto relocs = coff_read_internal_relocs(section, false, buffer_);
    if (!relocs) return false;
    const std::span<const coff_native_entry> symbols = coff_data(file).native_table;
    for (const coff_reloc_entry& reloc : *relocs) {
      if (reloc.symbol_index == coff_absolute_symbol_index) continue;
      // A negative index turns into a huge one, such as -5 into 4294967291, and fails the size
      // check.
      const auto index = static_cast<uint32_t>(reloc.symbol_index);
      if (index >= symbols.size() || !symbols[index].is_symbol) {
        return coff_illegal_symbol_index(file, reloc.symbol_index);
      }
      // This may queue a section but does not recurse, so buffer_ is not refilled while the loop
      // walks the relocations.
      reach(coff_gc_reloc_section(section, index));
    }
    return true;
  }

  std::vector<qiv_section*> pending_;
  std::vector<coff_reloc_entry> buffer_;
};

void keep_sections_of_root_symbols(const qiv_link_context& context) {
  for (const std::string_view name : context.gc_root_symbols) {
    const qiv_link_hash_entry* entry =
        qiv_link_hash_lookup(context.symbol_table, name, qiv_lookup::find, link_follow::no);
    if (entry != nullptr && entry->is_defined() && !qiv_is_standard_section(entry->def_section)) {
      // is_root looks for this flag, so it must be set before marking.
      entry->def_section->flags.set(QIV_SECTION_KEEP);
    }
  }
}

void sweep(qiv_section& section, const qiv_link_context& context) {
  // The mark is set after marking has ended, which is why the section's relocations are not
  // followed. It is still needed here, as coff_gc_sweep_symbol tests it.
  if (is_always_kept(section)) section.gc_kept = true;
  if (section.gc_kept || section.flags.has(QIV_SECTION_EXCLUDE)) return;
  section.flags.set(QIV_SECTION_EXCLUDE);
  if (context.report_removed_sections && section.size != 0) {
    _qiv_error_handler("removing unused section '%pA' in file '%pB'", section, *section.owner);
  }
}

bool coff_gc_sweep_symbol(qiv_link_hash_entry& entry) {
  // is_collectable comes first because it rules out a null owner, which the last test reads.
  if (entry.is_defined() && is_collectable(*entry.def_section) && !entry.def_section->gc_kept &&
      !entry.def_section->owner->flags.has(QIV_FILE_DYNAMIC)) {
    entry.def_section = &qiv_undefined_section;
    static_cast<coff_link_entry&>(entry).storage_class = coff_storage_class::hidden;
  }
  return true;
}

bool for_collectable_sections(const qiv_link_context& context, qiv_section_test visit) {
  for (qiv_file& input : context.inputs()) {
    for (qiv_section& section : input.sections()) {
      if (is_collectable(section) && !visit(section)) return false;
    }
  }
  return true;
}

}  // namespace

bool coff_gc_sections(qiv_file& /*output*/, qiv_link_context& context) {
  keep_sections_of_root_symbols(context);
  Marker marker;
  const auto mark = [&](qiv_section& section) {
    return !is_root(section) || marker.coff_gc_mark(section);
  };
  if (!for_collectable_sections(context, mark)) return false;
  for_collectable_sections(context, [&](qiv_section& section) {
    sweep(section, context);
    return true;
  });
  return qiv_link_hash_traverse(*context.symbol_table, [](qiv_link_hash_entry& entry) {
    return coff_gc_sweep_symbol(entry);
  });
}

}  // namespace qiv
