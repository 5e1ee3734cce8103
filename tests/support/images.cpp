/*
 * Sets up links that produce PE images, and gives tests the text and bytes to compare them with.
 * The constructor configures the general link driver first and then the optional header of the
 * output it has opened.
 */
#include "tests/support/images.h"

#include <gtest/gtest.h>

#include "object-library/link/symbol_resolution.h"

namespace tests {

using namespace qiv;

ImageLink::ImageLink(std::string entry)
    : Link{{.target = "pei-i386",
            .base = image_base + 0x1000,
            .section_alignment = 0x1000,
            .entry = std::move(entry)}} {
  output().flags.set(QIV_FILE_DEMAND_PAGED);
  header().image_base = image_base;
  header().section_alignment = 0x1000;
  header().file_alignment = 0x200;
  header().subsystem = 3;
}

void ImageLink::define(std::string_view name, qiv_section& section, qiv_vma offset) {
  EXPECT_TRUE(_qiv_generic_link_add_one_symbol(context, output(),
                                               {.name = name,
                                                .flags = QIV_SYMBOL_GLOBAL,
                                                .section = &section,
                                                .value = offset,
                                                .copy = true}));
}

std::string dump_of(qiv_file& file) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&text, &size);
  EXPECT_TRUE(file.target->_print_private_file_data(file, stream));
  // The buffer and its size are only final once the stream is closed, so both are used after this.
  // The buffer is then the caller's to free, which `owner` does.
  std::fclose(stream);
  const util::HeapBlock<char> owner{text};
  return {text, size};
}

std::string words(const std::vector<uint32_t>& values) {
  std::string bytes;
  for (const uint32_t value : values) {
    // The lowest byte goes first: 0x12345678 becomes 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
  }
  return bytes;
}

}  // namespace tests
