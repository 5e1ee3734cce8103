// The decoded bytes of a run are kept with its section, in the file's pool.

#include "object-library/formats/hex/data_runs.h"

#include <algorithm>

namespace qiv {
namespace {

// Turns runs of data records into sections in two stages. While a file is scanned, DataRuns::add
// creates or extends sections and notes where each run begins. Later, data_run_contents has the
// format's reader decode a whole run once, and serves this and further requests from the kept
// bytes.
struct decoded_run : qiv_section_format_data {
  MutableBytes bytes;
};

const decoded_run* decode(qiv_file& file, qiv_section& section, data_run_reader read) {
  if (section.format_data != nullptr) return static_cast<decoded_run*>(section.format_data);
  auto* run = qiv_new<decoded_run>(file);
  const std::optional<MutableBytes> bytes = qiv_new_array<uint8_t>(file, section.size);
  if (run == nullptr || !bytes) return nullptr;
  util::ByteWriter contents{*bytes};
  if (!read(file, section, contents)) return nullptr;
  run->bytes = *bytes;
  // Set only after the read succeeded, so a failed read leaves nothing behind that would pass for
  // decoded data.
  section.format_data = run;
  return run;
}

}  // namespace

bool DataRuns::add(qiv_vma address, size_t size, qiv_file_offset position) {
  // After 16 bytes at 0x100, a record at 0x110 extends the section, while one at 0x120 starts
  // another.
  if (current_ == nullptr || current_->vma + current_->size != address) {
    const auto name = qiv_copy_string(file_, util::format(".sec%d", file_.section_count + 1));
    if (!name) return false;
    current_ = qiv_make_section_with_flags(
        file_, *name, QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_HAS_CONTENTS);
    if (current_ == nullptr) return false;
    current_->vma = current_->lma = address;
    current_->contents_pos = position;
  }
  current_->size += static_cast<qiv_size>(size);
  return true;
}

bool data_run_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                       qiv_file_offset offset, data_run_reader read) {
  if (buffer.empty()) return true;
  const decoded_run* run = decode(file, section, read);
  if (run == nullptr) return false;
  // Checked against the decoded bytes, before the offset is used for pointer arithmetic.
  if (!util::range_fits(offset, buffer.size(), run->bytes.size())) {
    return fail(qiv_error::invalid_operation);
  }
  std::copy_n(run->bytes.data() + offset, buffer.size(), buffer.data());
  return true;
}

}  // namespace qiv
