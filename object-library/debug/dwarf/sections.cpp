// Entries may be spread over several sections, which are read as one, in their order. Those too are
// placed, so that a reference from one to another comes out as an offset in the whole.

#include "object-library/debug/dwarf/sections.h"

#include "object-library/core/compression.h"
#include "object-library/debug/relocated_section.h"
#include "object-library/io/file_io.h"
#include "utility-library/scoped_value.h"

namespace qiv::dwarf {
namespace {

// Each byte that `read_section` loads adds this many steps to the allowance, so a section of 1000
// bytes pays for 64000.
constexpr uint64_t steps_per_byte = 64;

struct SectionNames {
  std::string_view plain;
  std::string_view compressed;
};

// The rows stand in the order of `section_id`, whose values index them; a new id needs its row at
// the same position.
constexpr SectionNames section_names[] = {
    {".debug_info", ".zdebug_info"},         {".debug_abbrev", ".zdebug_abbrev"},
    {".debug_line", ".zdebug_line"},         {".debug_str", ".zdebug_str"},
    {".debug_line_str", ".zdebug_line_str"}, {".debug_ranges", ".zdebug_ranges"},
    {".debug_rnglists", ".zdebug_rnglists"},
};

const SectionNames& names_of(section_id id) { return section_names[static_cast<size_t>(id)]; }

bool holds_entries(const qiv_section& section) {
  const SectionNames& names = names_of(section_id::info);
  return section.name == names.plain || section.name == names.compressed ||
         section.name.starts_with(".zem.linkonce.wi.");
}

// A section whose output section is itself does not count, since that is the state in which
// `SectionPlacement::apply` leaves one.
bool is_in_a_link(const qiv_section& section) {
  return section.output_section != nullptr && section.output_section != &section;
}

qiv_vma natural_address(const qiv_section& section) {
  return section.output_section != nullptr ? section.output_section->vma + section.output_offset
                                           : section.vma;
}

// A client that did not ask for expanded sections sees this one unchanged afterwards.
class ScopedExpansion {
 public:
  ScopedExpansion(qiv_file& file, qiv_section& section)
      : status_(section.compress_status, section.compress_status),
        size_(section.size, section.size),
        compressed_size_(section.compressed_size, section.compressed_size),
        alignment_(section.alignment_power, section.alignment_power) {
    if (section.compress_status == qiv_compress_status::none &&
        section.name.starts_with(".zdebug") && qiv_is_section_compressed(file, section)) {
      qiv_init_section_decompress_status(file, section);
    }
  }

 private:
  util::ScopedValue<qiv_compress_status> status_;
  util::ScopedValue<qiv_size> size_;
  util::ScopedValue<qiv_size> compressed_size_;
  util::ScopedValue<uint32_t> alignment_;
};

}  // namespace

SectionPlacement::SectionPlacement(const qiv_file& file) {
  const bool is_relocatable = !file.flags.has(QIV_FILE_EXECUTABLE | QIV_FILE_DYNAMIC);
  qiv_vma next_address = 0;
  qiv_vma next_entry_offset = 0;
  for (qiv_section& section : file.sections()) {
    Place place{natural_address(section), natural_address(section)};
    if (is_relocatable && holds_entries(section)) {
      // The size must be the expanded one, since `load_all_info` joins expanded contents: sections
      // of 0x100 and 0x40 bytes are given 0 and 0x100, in the order in which they are joined.
      const ScopedExpansion expanded{*section.owner, section};
      place.given = std::exchange(next_entry_offset, next_entry_offset + section.size);
    } else if (is_relocatable && section.flags.has(QIV_SECTION_ALLOC) && !is_in_a_link(section)) {
      // Addresses that are distinct already, as after a relocatable link, are kept.
      place.given = std::max(place.natural, next_address);
      // Three sections at 0 with sizes 0x30, 0x20 and 0x10 are given 0, 0x30 and 0x50; one that
      // already lies at 0x1000 would stay there.
      next_address = place.given + section.size;
    }
    places_[&section] = place;
  }
}

qiv_vma SectionPlacement::address_of(const qiv_section& section) const {
  const auto found = places_.find(&section);
  return found != places_.end() ? found->second.given : natural_address(section);
}

// Compares natural addresses, because a given one may be made up and would differ from the
// section's own even when nothing had moved.
bool SectionPlacement::still_holds(const qiv_file& file, const qiv_section& section) const {
  const auto found = places_.find(&section);
  return places_.size() == file.section_count &&
         (found == places_.end() || found->second.natural == natural_address(section));
}

void SectionPlacement::apply(const qiv_file& file) const {
  for (qiv_section& section : file.sections()) {
    // Sections of a link in progress keep their output places, so references to them resolve to
    // where the link puts them. Entry sections are moved even then, as the reader needs their
    // offsets in the whole.
    if (!holds_entries(section) &&
        (is_in_a_link(section) || !section.flags.has(QIV_SECTION_ALLOC))) {
      continue;
    }
    // `natural_address` now yields the given address, as vma + (given - vma); the subtraction may
    // wrap, and the addition undoes it.
    section.output_offset = address_of(section) - section.vma;
    section.output_section = &section;
  }
}

bool has_debug_info(qiv_file& file) {
  return qiv_sections_find_if(file, [](qiv_section& section) { return holds_entries(section); }) !=
         nullptr;
}

std::optional<qiv_buffer> DebugSections::load(qiv_section& section) {
  const ScopedExpansion expanded{file_, section};
  const bool is_compressed = section.compress_status == qiv_compress_status::compressed;
  const qiv_size stored_size =
      is_compressed ? section.compressed_size : qiv_section_limit(file_, section);
  const qiv_file_offset file_size = qiv_get_file_size(file_);
  // Tests what the file really stores, since an expanded section may rightly be larger than its
  // file. A file size of 0 turns the test off.
  if (file_size != 0 && stored_size >= file_size) {
    return corrupt("DWARF error: section %s is larger than its filesize! (0x%lx vs 0x%lx)",
                   section.name, stored_size, file_size);
  }
  // Must come before `apply`, which overwrites the output places of sections that a client may be
  // linking.
  const SavedOutputPlaces saved{file_};
  placement_.apply(file_);
  return qiv_simple_get_relocated_section_contents(file_, section, symbols_);
}

std::optional<qiv_buffer> DebugSections::load_named(section_id id) {
  qiv_section* section = qiv_get_section_by_name(file_, names_of(id).plain);
  if (section == nullptr) section = qiv_get_section_by_name(file_, names_of(id).compressed);
  if (section == nullptr) return corrupt("DWARF error: can't find %s section.", names_of(id).plain);
  return load(*section);
}

std::optional<qiv_buffer> DebugSections::load_all_info() {
  if (!has_debug_info(file_)) return load_named(section_id::info);
  qiv_buffer all;
  for (qiv_section& section : file_.sections()) {
    if (!holds_entries(section)) continue;
    auto part = load(section);
    // One bad part spoils the whole, since leaving it out would shift the offsets of the parts
    // that follow.
    if (!part) return std::nullopt;
    if (all.empty()) {
      all = std::move(*part);
    } else if (!all.append(*part)) {
      return std::nullopt;
    }
  }
  return all;
}

std::optional<util::ByteReader> DebugSections::read_section(section_id id, uint64_t offset) {
  Contents& contents = contents_[static_cast<size_t>(id)];
  // Marked before loading, so a section that failed is neither read nor reported again; later
  // calls just fail with `bad_value`.
  if (!std::exchange(contents.tried, true)) {
    contents.bytes = id == section_id::info ? load_all_info() : load_named(id);
    if (contents.bytes) allowance_ += contents.bytes->size() * steps_per_byte;
  }
  if (!contents.bytes) return fail(qiv_error::bad_value);
  if (offset >= contents.bytes->size()) {
    return corrupt("DWARF error: offset (%llu) greater than or equal to %s size (%llu)", offset,
                   names_of(id).plain, contents.bytes->size());
  }
  return util::ByteReader{*contents.bytes}.at(offset);
}

bool DebugSections::spend(uint64_t steps) {
  // The allowance starts at 0 and grows as sections are loaded, so reading must come before
  // spending. A refused request takes nothing, and a smaller one may still succeed.
  if (steps > allowance_) return fail(qiv_error::bad_value);
  allowance_ -= steps;
  return true;
}

}  // namespace qiv::dwarf
