// PE images for tests: linked by the library, and dumped by it.

#pragma once

#include "object-library/formats/coff/private_data.h"
#include "tests/support/emulator.h"
#include "tests/support/link_driver.h"

namespace tests {

// Links a console program at `image_base`, with the usual alignments.
class ImageLink : public Link {
 public:
  explicit ImageLink(std::string entry = "");

  qiv::pe_optional_header& header() { return qiv::pe_data(output()).optional_header; }

  // Defines a symbol, as a linker's script would.
  void define(std::string_view name, qiv::qiv_section& section, qiv::qiv_vma offset = 0);
};

// What the library prints of the file's private data.
std::string dump_of(qiv::qiv_file& file);

// The little-endian bytes of 32-bit words.
std::string words(const std::vector<uint32_t>& values);

}  // namespace tests
