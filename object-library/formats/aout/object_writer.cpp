// The layout never changes the size of a section: all padding is counted in the header alone.

#include "object-library/formats/aout/object_writer.h"

#include <algorithm>

#include "object-library/formats/aout/private_data.h"
#include "object-library/formats/aout/relocations.h"
#include "object-library/formats/aout/symbol_writer.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

using util::align_up;

uint64_t aligned_for(const qiv_section& section, uint64_t value) {
  return align_up(value, uint64_t{1} << std::min(section.alignment_power, 32U));
}

void suggest_address(qiv_section& section, uint64_t address) {
  if (!section.vma_fixed) section.vma = static_cast<qiv_vma>(address);
}

// The sizes have 64 bits until it is known that they fit the header.
class Layout {
 public:
  explicit Layout(qiv_file& file)
      : file_(file),
        own_(aout_data_of(file)),
        text_(*own_.text_section),
        data_(*own_.data_section),
        bss_(*own_.bss_section),
        text_size_(aligned_for(text_, text_.size)),
        data_size_(data_.size),
        bss_size_(bss_.size) {}

  bool run() {
    if (file_.flags.has(QIV_FILE_DEMAND_PAGED)) {
      place_paged_text();
      place_paged_data();
      return settle(aout_magic_kind::paged,
                    own_.subformat == aout_subformat::q_magic ? QMAGIC : ZMAGIC);
    }
    text_.contents_pos = own_.exec_bytes_size;
    data_.contents_pos = text_.contents_pos + text_size_;
    suggest_address(text_, 0);
    if (file_.flags.has(QIV_FILE_WRITE_PROTECTED_TEXT)) {
      place_data_on_new_page();
      return settle(aout_magic_kind::write_protected, NMAGIC);
    }
    place_data_behind_text();
    return settle(aout_magic_kind::contiguous, OMAGIC);
  }

 private:
  // The text is padded so that the data begins a page.
  void place_paged_text() {
    const aout_backend_data& backend = aout_backend_of(file_);
    const bool holds_header =
        backend.text_includes_header || own_.subformat == aout_subformat::q_magic;
    const qiv_size header = holds_header ? own_.exec_bytes_size : 0;
    text_.contents_pos = holds_header ? header : own_.zmagic_disk_block_size;
    suggest_address(text_,
                    file_.flags.has(QIV_FILE_HAS_RELOCS) ? 0 : backend.default_text_vma + header);
    const qiv_size padding = text_.vma_fixed ? (header - text_.vma) % own_.page_size : 0;
    text_size_ = padding + align_up(header + text_size_, own_.page_size) - header;

    suggest_address(data_, align_up(text_.vma + text_size_, own_.segment_size));
    if (backend.zmagic_mapped_contiguous && data_.vma > text_.vma + text_size_) {
      text_size_ = data_.vma - text_.vma;
    }
    data_.contents_pos = text_.contents_pos + text_size_;
    text_size_ += header;
  }

  // The zeros that fill the last page of the data serve as the start of the bss.
  void place_paged_data() {
    data_size_ = align_up(aligned_for(bss_, data_.size), own_.page_size);
    suggest_address(bss_, data_.vma + data_size_);
    if (aligned_for(bss_, bss_.vma) == data_.vma + data_size_) {
      bss_size_ -= std::min(bss_size_, data_size_ - data_.size);
    }
  }

  void place_data_on_new_page() {
    suggest_address(data_, align_up(text_.vma + text_size_, own_.segment_size));
    data_size_ = aligned_for(bss_, data_.vma + data_size_) - data_.vma;
    suggest_address(bss_, data_.vma + data_.size);
  }

  void place_data_behind_text() {
    suggest_address(data_, text_.vma + text_size_);
    suggest_address(bss_, data_.vma + data_size_);
    if (bss_.vma > data_.vma + data_size_) data_size_ = bss_.vma - data_.vma;
    bss_.contents_pos = data_.contents_pos + data_size_;
  }

  bool settle(aout_magic_kind kind, aout_magic magic) {
    if (std::max(text_size_, data_size_) > UINT32_MAX) return fail(qiv_error::file_too_big);
    own_.magic_kind = kind;
    own_.exec.set_magic(magic);
    own_.exec.text = static_cast<qiv_size>(text_size_);
    own_.exec.data = static_cast<qiv_size>(data_size_);
    own_.exec.bss = static_cast<qiv_size>(bss_size_);
    return true;
  }

  qiv_file& file_;
  aout_data& own_;
  qiv_section& text_;
  qiv_section& data_;
  qiv_section& bss_;
  uint64_t text_size_;
  uint64_t data_size_;
  uint64_t bss_size_;
};

bool place_in_text(const qiv_file& file, qiv_section& section) {
  if (!aout_section_merges_with_text(file, section)) return false;
  const aout_data& own = aout_data_of(file);
  section.contents_pos = own.text_section->contents_pos + (section.vma - own.text_section->vma);
  return section.contents_pos + section.size <= own.data_section->contents_pos;
}

// What has been skipped reads as zeros, provided that something follows it.
bool extend_images(qiv_file& file, qiv_file_offset end) {
  constexpr std::array<uint8_t, 1> zero{};
  const qiv_file_offset reached = aout_data_of(file).contents_end;
  return end <= std::max<qiv_file_offset>(reached, aout_exec_header_size) ||
         qiv_write_at(file, end - 1, zero);
}

bool count_tables(qiv_file& file) {
  aout_data& own = aout_data_of(file);
  const auto count = [](qiv_size& field, uint64_t entries, uint32_t entry_size) {
    field = static_cast<qiv_size>(entries * entry_size);
    return field == entries * entry_size ? true : fail(qiv_error::file_too_big);
  };
  return count(own.exec.syms, file.symbol_count, aout_nlist_size) &&
         count(own.exec.trsize, own.text_section->reloc_count, own.reloc_entry_size) &&
         count(own.exec.drsize, own.data_section->reloc_count, own.reloc_entry_size);
}

}  // namespace

bool i386_aout_emx_32_adjust_sizes_and_vmas(qiv_file& file) {
  return i386_aout_emx_32_make_sections(file) &&
         (aout_data_of(file).magic_kind != aout_magic_kind::undecided || Layout{file}.run());
}

bool aout_section_merges_with_text(const qiv_file& file, const qiv_section& section) {
  const qiv_section* text = aout_data_of(file).text_section;
  const qiv_section* data = aout_data_of(file).data_section;
  return file.flags.has(QIV_FILE_DEMAND_PAGED) &&
         section.flags.has_all(QIV_SECTION_HAS_CONTENTS | QIV_SECTION_READONLY) &&
         text != nullptr && data != nullptr && section.vma >= uint64_t{text->vma} + text->size &&
         util::range_fits(section.vma, section.size, data->vma);
}

Failure aout_refuse_section(const qiv_file& file, const qiv_section& section) {
  _qiv_error_handler("%pB: can not represent section `%pA' in a.out object file format", file,
                     section);
  return fail(qiv_error::nonrepresentable_section);
}

bool i386_aout_emx_32_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                           qiv_file_offset offset) {
  if (!i386_aout_emx_32_adjust_sizes_and_vmas(file)) return false;
  aout_data& own = aout_data_of(file);
  const uint8_t type = own.type_of(&section);
  if (type == N_BSS) return fail(qiv_error::no_contents);
  if (type == N_ABS && !place_in_text(file, section)) return aout_refuse_section(file, section);
  if (bytes.empty()) return true;
  own.contents_end = std::max(own.contents_end, section.contents_pos + offset + bytes.size());
  return _qiv_generic_set_section_contents(file, section, bytes, offset);
}

// The symbols come before the relocations, which need their indexes.
bool i386_aout_emx_32_write_object_contents(qiv_file& file) {
  aout_data& own = aout_data_of(file);
  own.reloc_entry_size = aout_std_reloc_size;
  own.exec.entry = file.start_address;
  if (!i386_aout_emx_32_adjust_sizes_and_vmas(file) || !count_tables(file)) return false;

  const aout_positions at = aout_positions_of(own.exec);
  const auto seek = [&](qiv_file_offset to) { return qiv_seek(file, static_cast<int64_t>(to)); };
  return qiv_write_at(file, 0, i386_aout_emx_32_swap_exec_header_out(own.exec)) &&
         extend_images(file, at.text_relocs) && aout_shift_fields(file, *own.text_section) &&
         aout_shift_fields(file, *own.data_section) &&
         (file.output_symbols().empty() ||
          (seek(at.symbols) && i386_aout_emx_32_write_syms(file))) &&
         seek(at.text_relocs) && i386_aout_emx_32_squirt_out_relocs(file, *own.text_section) &&
         seek(at.data_relocs) && i386_aout_emx_32_squirt_out_relocs(file, *own.data_section);
}

qiv_size i386_aout_emx_32_sizeof_headers(qiv_file&, qiv_link_context&) {
  return aout_exec_header_size;
}

}  // namespace qiv
