#include "assembler/writer/relocation_output.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/explicit_relocations.h"
#include "object-library/core/relocation.h"
#include "object-library/core/symbol.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

using qiv::qiv_reloc;
using qiv::qiv_section;

// `where` gives the source position for a message, which only an error needs.
template <typename Position>
void reloc_install_checked(qiv_section& section, qiv_reloc& reloc, qiv::qiv_reloc_window window,
                           Position where) {
  const qiv::qiv_symbol& sym = **reloc.symbol_pointer;
  const bool is_absolute_section =
      sym.flags.has(qiv::QIV_SYMBOL_SECTION) && sym.section == absolute_section;
  if (!sym.flags.has(qiv::QIV_SYMBOL_KEEP) && !is_absolute_section) {
    kel_error_where(where(), "redefined symbol cannot be used on reloc");
    // The object that "-Z" keeps cannot name a symbol that it does not have.
    reloc.symbol_pointer = absolute_section->symbol_ptr;
  }

  // The library adds a defined symbol's value to the field, and a linker would add it once more.
  if (reloc.howto->partial_in_place && sym.section->owner != nullptr) reloc.addend -= sym.value;

  // Likewise it takes a pc-relative field's address off. So it is told that the address is 0.
  const kel_value hidden_address = reloc.howto->pc_relative ? reloc.address : 0;
  if (hidden_address != 0) {
    window = {window.bytes.subspan(hidden_address - window.start), 0};
    reloc.address = 0;
  }

  std::string_view explanation;
  const qiv::qiv_reloc_status status =
      qiv::qiv_install_relocation(*output_file, reloc, window, section, explanation);
  reloc.address += hidden_address;
  if (status == qiv::qiv_reloc_status::ok) return;
  if (status == qiv::qiv_reloc_status::overflow) {
    kel_error_where(where(), "relocation overflow");
  } else if (status == qiv::qiv_reloc_status::out_of_range) {
    kel_error_where(where(), "relocation out of range");
  } else {
    const source_position at = where();
    kel_fatal("%s:%u: bad return from qiv_install_relocation: %x", at.file, at.line, status);
  }
}

// Builds the relocations of one section: the fixups in their order, and each ".reloc" entry before
// the first fixup with a higher address.
class RelocationBuilder {
 public:
  explicit RelocationBuilder(qiv_section& section)
      : section_(section), entries_(reloc_list_of(&section)) {}

  std::span<qiv_reloc*> build() {
    const auto fixups = util::linked(section_info_of(&section_)->fixups.first);
    size_t capacity = entries_.size();
    for (const fixup& fix : fixups) capacity += fix.done ? 0 : 1;
    if (capacity == 0) return {};
    records_ = unfilled_notes<qiv_reloc>(capacity);
    pointers_ = unfilled_notes<qiv_reloc*>(capacity);
    if (!entries_.empty()) index_frags();

    for (const fixup& fix : fixups) {
      if (!fix.done) add_fixup(fix);
    }
    while (!entries_.empty()) add_next_entry();
    return pointers_.first(count_);
  }

 private:
  // Every slot below the count is filled, and only those are handed on.
  template <typename Record>
  static std::span<Record> unfilled_notes(size_t count) {
    static_assert(std::is_trivially_destructible_v<Record>);
    void* room = util::object_stack_alloc(notes_stack, count * sizeof(Record));
    return {static_cast<Record*>(room), count};
  }

  qiv_reloc& store(const qiv_reloc& reloc) {
    qiv_reloc& record = *new (&records_[count_]) qiv_reloc(reloc);
    new (&pointers_[count_++]) qiv_reloc*(&record);
    return record;
  }

  void add_fixup(const fixup& fix) {
    frag& home = *fix.where.fragment;
    if (fix.where.in_frag() + fix.size > home.fixed_size) {
      kel_error_where(fix.position(), "internal error: fixup not contained within frag");
    }
    const qiv_reloc reloc = tc_gen_reloc(fix);
    while (!entries_.empty() && entries_.front().address < reloc.address) add_next_entry();
    reloc_install_checked(section_, store(reloc), {{home.literal(), home.fixed_size}, home.address},
                          [&fix] { return fix.position(); });
  }

  // The field may lie in several frags, so the relocation is installed in a copy of it.
  void add_next_entry() {
    const reloc_list_entry& entry = entries_.front();
    entries_ = entries_.subspan(1);

    std::vector<uint8_t*> places;
    std::vector<uint8_t> field;
    for (uint32_t i = 0; i < qiv::qiv_get_reloc_size(*entry.howto); ++i) {
      const kel_value address = entry.address + i;
      frag* home = reloc_find_frag(address);
      if (home == nullptr) {
        kel_error_where(entry.where, "reloc not within (fixed part of) section");
        return;
      }
      places.push_back(home->literal() + (address - home->address));
      field.push_back(*places.back());
    }
    qiv_reloc& reloc =
        store({symbol_library_pointer(*entry.sym), entry.address, entry.addend, entry.howto});
    reloc_install_checked(section_, reloc, {field, entry.address},
                          [&entry] { return entry.where; });
    for (size_t i = 0; i < field.size(); ++i) *places[i] = field[i];
  }

  // A frag that the writer put behind another holds that one's padding, as the no-ops of a code
  // alignment, which are no fixed part however many they are.
  void index_frags() {
    for (frag& fragment : util::linked(section_first_frag(&section_))) {
      if (fragment.fixed_size != 0 && !fragment.is_inserted) frags_.push_back(&fragment);
    }
  }

  // The frag that has the address in its fixed part, or null.
  frag* reloc_find_frag(kel_value address) const {
    const auto found = std::partition_point(
        frags_.begin(), frags_.end(), [&](const frag* at) { return at->fixed_end() <= address; });
    if (found == frags_.end()) return nullptr;
    return address - (*found)->address < (*found)->fixed_size ? *found : nullptr;
  }

  qiv_section& section_;
  std::span<const reloc_list_entry> entries_;  // those still to be added
  std::vector<frag*> frags_;
  std::span<qiv_reloc> records_;
  std::span<qiv_reloc*> pointers_;
  size_t count_ = 0;
};

}  // namespace

void section_write_relocs(qiv_section& section) {
  const std::span<qiv_reloc*> relocs = RelocationBuilder{section}.build();
  if (relocs.empty()) return;
  section.flags.set(qiv::QIV_SECTION_RELOC);
  qiv::qiv_set_reloc(*output_file, section, relocs);
}

}  // namespace kel
