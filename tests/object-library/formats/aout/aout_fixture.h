// a.out files for tests, spelt out entry by entry without the library's help.

#pragma once

#include <gtest/gtest.h>

#include "object-library/formats/aout/target.h"
#include "tests/support/hex.h"
#include "tests/support/objects.h"
#include "utility-library/byte_reader.h"

namespace tests {

// The type comes right after the name because most tests set only these two, or these and the
// value.
struct AoutSymbol {
  std::string name;
  uint8_t type = 0;
  uint32_t value = 0;
  uint16_t desc = 0;
  uint8_t other = 0;
};

// The last byte of a relocation.
inline constexpr uint8_t local32 = 0x04, local_disp32 = 0x05, extern32 = 0x0c, extern_disp32 = 0x0d;

// Written as two words, the second with the index in its low 24 bits and the last byte on top. The
// index is a symbol's number for an external relocation and a section's type otherwise.
struct AoutReloc {
  uint32_t address;
  uint32_t index;
  uint8_t bits;
};

// Writes each value as 32 bits, lowest byte first. Higher bits are dropped, so negative distances
// can be given as wrapped sums.
inline std::string words(std::initializer_list<size_t> values) {
  std::string bytes;
  for (const size_t value : values) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(value >> shift);
  }
  return bytes;
}

// Overwrites one word to damage an otherwise valid file. At least four bytes must follow the
// position, or the file would change its length.
inline std::string with_word(std::string bytes, size_t at, uint32_t value) {
  return bytes.replace(at, 4, words({value}));
}

struct AoutFile {
  uint32_t magic = 0407;
  std::string text;  // without the header
  std::string data;
  uint32_t bss = 0;
  std::vector<AoutSymbol> symbols;
  std::vector<AoutReloc> text_relocs;
  std::vector<AoutReloc> data_relocs;

  std::string bytes() const {
    // With magic 0314 the size of the text includes the 32 bytes of the header.
    std::string file =
        words({magic, text.size() + (magic == 0314 ? 32 : 0), data.size(), bss, symbols.size() * 12,
               0, text_relocs.size() * 8, data_relocs.size() * 8});
    // In a 0413 file the text starts at 1024, so the padding must come before it is appended.
    if (magic == 0413) file.resize(1024);
    file += text + data;
    for (const auto& table : {text_relocs, data_relocs}) {
      for (const AoutReloc& r : table) file += words({r.address, r.index | size_t{r.bits} << 24});
    }
    std::string strings;
    for (const AoutSymbol& s : symbols) {
      // Offsets into the strings count the length word, so the first name is at 4, while 0 means
      // no name.
      file += words({s.name.empty() ? 0 : strings.size() + 4,
                     s.type | size_t{s.other} << 8 | size_t{s.desc} << 16, s.value});
      if (!s.name.empty()) strings += s.name + '\0';
    }
    // A file without symbols gets no string table, not even the length word.
    return symbols.empty() ? file : file + words({strings.size() + 4}) + strings;
  }
};

// "_f 05 1000": the name, the type and the value of each symbol of an OMAGIC file.
inline Lines stored_symbols(const std::string& bytes) {
  const util::ByteReader file{util::as_bytes(bytes)};
  const auto header = [&](size_t word) { return file.at(4 * word).u32(); };
  // Adds up the header, text, data and both relocation tables; the symbols begin there, and the
  // strings follow them.
  const uint32_t start = 32 + header(1) + header(2) + header(6) + header(7);
  Lines lines;
  for (util::ByteReader in = file.at(start).take(header(4)); !in.at_end();) {
    const uint32_t name = in.u32();
    // The word also holds the other and desc fields, which the narrowing drops.
    const uint8_t type = in.u32();
    lines.push_back(util::format("%s %02x %x",
                                 name != 0 ? file.at(start + header(4) + name).c_string() : "",
                                 type, in.u32()));
  }
  return lines;
}

}  // namespace tests
