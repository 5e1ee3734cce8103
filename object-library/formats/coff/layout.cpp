// Lays out an output. The contents of the sections follow the headers in order and without gaps:
// padding always counts towards the size of the section before it.

#include "object-library/formats/coff/layout.h"

#include <algorithm>

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/coff/sections.h"
#include "object-library/io/file_io.h"

namespace qiv {
namespace {

constexpr uint32_t page_size = 4096;
constexpr uint32_t relocs_alignment = 4;

// Any larger alignment pads beyond 32 bits just as this one does.
constexpr uint32_t saturated_alignment_power = 32;

bool number_sections(qiv_file& file) {
  if (file.section_count + 1 >= coff_backend(file).max_sections) {
    _qiv_error_handler("%pB: too many sections (%d)", file, file.section_count + 1);
    return fail(qiv_error::file_too_big);
  }
  coff_data(file).sections_by_number.clear();
  int32_t number = 0;
  for (qiv_section& section : file.sections()) coff_number_section(section, ++number);
  return true;
}

// Hands out the file's bytes to one section after another.
class SectionPlacer {
 public:
  SectionPlacer(qiv_file_flags flags, qiv_file_offset start) : flags_(flags), end_(start) {}

  qiv_file_offset end() const { return end_; }

  // An executable aligns positions in the file, and an object only sizes.
  [[nodiscard]] bool place(qiv_section& section) {
    const uint64_t alignment = uint64_t{1}
                               << std::min(section.alignment_power, saturated_alignment_power);
    const bool is_executable = flags_.has(QIV_FILE_EXECUTABLE);
    section.raw_size = section.size;
    if (is_executable && !pad_last(util::align_up(end_, alignment) - end_)) return false;
    if (flags_.has(QIV_FILE_DEMAND_PAGED) && section.flags.has(QIV_SECTION_ALLOC)) {
      end_ += (section.vma - end_) % page_size;
    }
    section.contents_pos = end_;
    end_ += section.size;
    last_ = &section;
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

bool coff_check_position(qiv_file_offset position) {
  if (position > UINT32_MAX) return fail(qiv_error::file_too_big);
  return true;
}

bool coff_compute_section_file_positions(qiv_file& file) {
  if (file.start_address != 0) file.flags.set(QIV_FILE_EXECUTABLE);
  if (!number_sections(file)) return false;

  const qiv_file_offset headers_end = coff_headers_size(file);
  SectionPlacer placer{file.flags, headers_end};
  for (qiv_section& section : file.sections()) {
    if (!section.flags.has(QIV_SECTION_HAS_CONTENTS)) continue;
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

bool coff_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                               qiv_file_offset offset) {
  if (!file.output_started && !coff_backend(file).compute_file_positions(file)) return false;
  if (coff_is_library_list(section)) count_libraries(section, bytes);
  if (section.contents_pos == 0 || bytes.empty()) return true;
  return qiv_write_at(file, section.contents_pos + offset, bytes);
}

}  // namespace qiv
