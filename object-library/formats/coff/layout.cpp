// Lays out an output. The contents of the sections follow the headers in order and without gaps:
// padding always counts towards the size of the section before it.

#include "object-library/formats/coff/layout.h"

#include <algorithm>

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/relocation_writer.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr uint32_t memory_page_size = 4096;
constexpr uint32_t default_file_alignment = 512;
constexpr uint32_t relocs_alignment = 4;

// Any larger alignment pads beyond 32 bits just as this one does.
constexpr uint32_t saturated_alignment_power = 32;

void sort_sections_by_address(qiv_file& file) {
  std::vector<qiv_section*> sections;
  for (qiv_section& section : file.sections()) sections.push_back(&section);
  std::stable_sort(sections.begin(), sections.end(),
                   [](const qiv_section* a, const qiv_section* b) { return a->vma < b->vma; });
  file.last_section = nullptr;
  for (qiv_section* section : sections) {
    section->next = nullptr;
    section->prev = std::exchange(file.last_section, section);
    (section->prev != nullptr ? section->prev->next : file.first_section) = section;
  }
}

// The virtual sizes remember what the sections held before they were padded.
bool prepare_image(qiv_file& file) {
  if (const uint32_t alignment = coff_file_alignment(file); alignment > INT32_MAX) {
    _qiv_error_handler("%pB: page size is too large (0x%x)", file, alignment);
    return fail(qiv_error::file_too_big);
  }
  if (pe_data(file).optional_header.section_alignment < memory_page_size) {
    file.flags.clear(QIV_FILE_DEMAND_PAGED);
  }
  sort_sections_by_address(file);
  for (qiv_section& section : file.sections()) {
    pe_section_data* data = pe_need_section_data(section);
    if (data == nullptr) return false;
    if (data->virtual_size == 0) data->virtual_size = section.size;
  }
  return true;
}

// A section without a header counts as the first, though its symbols are written in a neighbour.
bool number_sections(qiv_file& file) {
  coff_data(file).sections_by_number.clear();
  int32_t number = 1;
  for (qiv_section& section : file.sections()) {
    section.target_index = 1;
    if (coff_has_section_header(file, section)) coff_number_section(section, number++);
  }
  if (static_cast<uint32_t>(number) < coff_backend(file).max_sections) return true;
  _qiv_error_handler("%pB: too many sections (%d)", file, number);
  return fail(qiv_error::file_too_big);
}

// Whether the section has the characteristics of a COFF file that was read, as a copy of one has.
bool was_read(const qiv_section& section) {
  const pe_section_data* data = pe_section_data_of(section);
  return data != nullptr && !data->characteristics.empty();
}

// Hands out the file's bytes to one section after another.
class SectionPlacer {
 public:
  SectionPlacer(const qiv_file& file, qiv_file_offset start)
      : flags_(file.flags),
        file_alignment_(coff_file_alignment(file)),
        page_size_(coff_is_image(file) ? file_alignment_ : memory_page_size),
        end_(start) {}

  qiv_file_offset end() const { return end_; }

  // An executable aligns positions in the file, and an object only sizes.
  [[nodiscard]] bool place(qiv_section& section) {
    const uint64_t alignment = uint64_t{1}
                               << std::min(section.alignment_power, saturated_alignment_power);
    const bool is_executable = flags_.has(QIV_FILE_EXECUTABLE);
    section.raw_size = section.size;
    if (is_executable && !pad_last(util::align_up(end_, alignment) - end_)) return false;
    if (flags_.has(QIV_FILE_DEMAND_PAGED) && section.flags.has(QIV_SECTION_ALLOC)) {
      end_ += static_cast<qiv_vma>(section.vma - end_) % page_size_;
    }
    section.contents_pos = end_;
    end_ += section.size;
    last_ = &section;
    if (!pad_last((file_alignment_ - section.size % file_alignment_) % file_alignment_))
      return false;
    // A section copied from another COFF file keeps the size that its own symbol records.
    if (!is_executable && was_read(section)) return true;
    const uint64_t unaligned = is_executable ? end_ : section.size;
    return pad_last(util::align_up(unaligned, alignment) - unaligned);
  }

 private:
  bool pad_last(uint64_t padding) {
    end_ += padding;
    if (!coff_check_position(end_)) return false;
    if (last_ != nullptr) last_->size += static_cast<qiv_size>(padding);
    return true;
  }

  qiv_file_flags flags_;
  uint32_t file_alignment_;
  uint32_t page_size_;
  qiv_file_offset end_;
  qiv_section* last_ = nullptr;
};

// Each record begins with its length in words.
void count_libraries(qiv_section& section, Bytes records) {
  util::ByteReader in{records};
  while (!in.at_end()) {
    const uint64_t words = in.u32();
    if (words == 0) {
      in.fail();
    } else {
      in.skip((words - 1) * sizeof(uint32_t));
      ++section.lma;
    }
  }
  qiv_assert(in.ok());
}

}  // namespace

qiv_size coff_leading_headers_size(const qiv_file& file) {
  const qiv_coff_backend& backend = coff_backend(file);
  return backend.file_header_size +
         (file.flags.has(QIV_FILE_EXECUTABLE) ? backend.optional_header_size : 0);
}

uint64_t coff_headers_size(const qiv_file& file) {
  return coff_leading_headers_size(file) +
         uint64_t{file.section_count} * coff_backend(file).section_header_size;
}

uint32_t coff_file_alignment(const qiv_file& file) {
  if (!coff_is_image(file)) return 1;
  const pe_file_data& data = pe_data(file);
  if (data.optional_header.file_alignment != 0) return data.optional_header.file_alignment;
  return data.link != nullptr ? 1 : default_file_alignment;
}

// A section of an image may take memory that the file holds nothing of.
bool coff_has_section_header(const qiv_file& file, const qiv_section& section) {
  const pe_section_data* data = pe_section_data_of(section);
  return section.size != 0 || !coff_is_image(file) || (data != nullptr && data->virtual_size != 0);
}

coff_symbol_home coff_symbol_home_of(const qiv_file& file, const qiv_section& section) {
  if (coff_has_section_header(file, section)) return {section.target_index, 0};
  // The sections of an image are in the order of their addresses.
  for (const qiv_section* before = section.prev; before != nullptr; before = before->prev) {
    if (coff_has_section_header(file, *before)) {
      return {before->target_index, section.vma - before->vma};
    }
  }
  return {coff_absolute_section_number, section.vma};
}

bool coff_check_position(qiv_file_offset position) {
  if (position > UINT32_MAX) return fail(qiv_error::file_too_big);
  return true;
}

bool coff_compute_section_file_positions(qiv_file& file) {
  if (file.start_address != 0) file.flags.set(QIV_FILE_EXECUTABLE);
  if ((coff_is_image(file) && !prepare_image(file)) || !number_sections(file)) return false;

  const qiv_file_offset headers_end = coff_headers_size(file);
  SectionPlacer placer{file, headers_end};
  for (qiv_section& section : file.sections()) {
    if (!section.flags.has(QIV_SECTION_HAS_CONTENTS) || !coff_has_section_header(file, section)) {
      continue;
    }
    if (!placer.place(section)) return false;
    if (coff_is_library_list(section)) {
      section.vma = section.lma = 0;
      section.vma_fixed = true;
    }
  }

  // Nobody writes the padding, and perhaps nothing follows it.
  constexpr uint8_t last_byte[] = {0};
  if (placer.end() > headers_end && !qiv_write_at(file, placer.end() - 1, last_byte)) return false;
  coff_data(file).relocs_base = util::align_up(placer.end(), relocs_alignment);
  file.output_started = true;
  return true;
}

bool coff_place_tables(qiv_file& file, uint64_t line_count) {
  const uint64_t line_size = coff_backend(file).line_entry_size;
  coff_file_data& data = coff_data(file);
  qiv_file_offset position = data.relocs_base;
  for (qiv_section& section : file.sections()) {
    section.relocs_pos = section.reloc_count != 0 ? position : 0;
    position += coff_relocs_size(file, section);
  }
  data.symbols_pos = position + line_count * line_size;
  for (qiv_section& section : file.sections()) {
    section.lines_pos = section.moving_lines_pos = section.line_count != 0 ? position : 0;
    position += section.line_count * line_size;
  }
  return coff_check_position(data.symbols_pos);
}

bool coff_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                               qiv_file_offset offset) {
  if (!file.output_started && !coff_backend(file).compute_file_positions(file)) return false;
  if (coff_is_library_list(section)) count_libraries(section, bytes);
  if (section.contents_pos == 0 || bytes.empty()) return true;
  return qiv_write_at(file, section.contents_pos + offset, bytes);
}

}  // namespace qiv
