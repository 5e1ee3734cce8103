// The bytes of sections. The range is checked here, so a format's slot only has to move them.

#include <algorithm>
#include <cstring>

#include "object-library/core/section.h"
#include "object-library/core/target.h"
#include "object-library/io/file_io.h"

namespace qiv {

using util::range_fits;

qiv_size qiv_section_limit(const qiv_file& file, const qiv_section& section) {
  const bool has_raw_size = file.direction != qiv_direction::write && section.raw_size != 0;
  return has_raw_size ? section.raw_size : section.size;
}

bool qiv_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                              qiv_file_offset offset) {
  if (!section.flags.has(QIV_SECTION_HAS_CONTENTS)) return fail(qiv_error::no_contents);
  if (!range_fits(offset, bytes.size(), section.size)) return fail(qiv_error::bad_value);
  if (!file.writable()) return fail(qiv_error::invalid_operation);

  if (!bytes.empty() && range_fits(offset, bytes.size(), section.contents.size())) {
    uint8_t* copy = section.contents.data() + offset;
    if (copy != bytes.data()) std::memmove(copy, bytes.data(), bytes.size());
  }
  if (!file.target->_set_section_contents(file, section, bytes, offset)) return false;
  file.output_started = true;
  return true;
}

bool qiv_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                              qiv_file_offset offset) {
  const bool is_constructor = section.flags.has(QIV_SECTION_CONSTRUCTOR);
  if (!is_constructor && !range_fits(offset, buffer.size(), qiv_section_limit(file, section))) {
    return fail(qiv_error::bad_value);
  }
  if (is_constructor || buffer.empty() || !section.flags.has(QIV_SECTION_HAS_CONTENTS)) {
    std::fill(buffer.begin(), buffer.end(), 0);
    return true;
  }
  if (!section.flags.has(QIV_SECTION_IN_MEMORY)) {
    return file.target->_get_section_contents(file, section, buffer, offset);
  }
  if (section.contents.empty()) section.flags.clear(QIV_SECTION_IN_MEMORY);
  if (!range_fits(offset, buffer.size(), section.contents.size())) {
    return fail(qiv_error::invalid_operation);
  }
  std::memmove(buffer.data(), section.contents.data() + offset, buffer.size());
  return true;
}

bool _qiv_generic_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                                       qiv_file_offset offset) {
  if (buffer.empty()) return true;
  if (section.compress_status != qiv_compress_status::none) {
    _qiv_error_handler("%pB: unable to get decompressed section %pA", file, section);
    return fail(qiv_error::invalid_operation);
  }
  if (!range_fits(offset, buffer.size(), qiv_section_limit(file, section))) {
    return fail(qiv_error::invalid_operation);
  }
  const qiv_file_offset position = section.contents_pos + offset;
  if (file.is_embedded_member() && file.stream == nullptr && file.member_data != nullptr &&
      !range_fits(position, buffer.size(), file.member_data->parsed_size)) {
    return fail(qiv_error::invalid_operation);
  }
  return qiv_read_at(file, position, buffer);
}

// No stream of the library can map a window, and the library never asks for one.
bool _qiv_generic_get_section_contents_in_window(qiv_file&, qiv_section&, MutableBytes,
                                                 qiv_file_offset) {
  _qiv_abort();
}

bool _qiv_generic_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                       qiv_file_offset offset) {
  return bytes.empty() || qiv_write_at(file, section.contents_pos + offset, bytes);
}

}  // namespace qiv
