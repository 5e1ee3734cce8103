// Prints the function table in ".pdata", by which exceptions are unwound, in both of its forms.

#include <algorithm>

#include "object-library/formats/pe/dump/tables.h"

namespace qiv {
namespace {

using util::print;

constexpr uint32_t full_row_size = 20;
constexpr uint32_t compressed_row_size = 8;

// Code is aligned, which leaves the low bits of its addresses for flags.
constexpr uint32_t flag_bits = 0x3;

// The second word of a compressed row.
constexpr uint32_t prologue_length_mask = 0xff;
constexpr int function_length_shift = 8;
constexpr uint32_t function_length_mask = 0x3fffff;
constexpr int wide_code_bit = 30;
constexpr int exception_bit = 31;

// A row of zeros ends the table.
bool print_table(qiv_file& file, std::FILE* stream, uint32_t row_size, std::string_view heading,
                 util::FunctionRef<void(util::ByteReader)> print_row) {
  qiv_section* section = qiv_get_section_by_name(file, ".pdata");
  const pe_section_data* data = section != nullptr ? pe_section_data_of(*section) : nullptr;
  if (data == nullptr) return true;
  const qiv_size length = data->virtual_size;
  if (length % row_size != 0) {
    print(stream, "warning, .pdata section size (%ld) is not a multiple of %d\n", length, row_size);
  }
  print(stream, "\nThe Function Table (interpreted .pdata section contents)\n%s", heading);
  if (section->size == 0 || !section->flags.has(QIV_SECTION_HAS_CONTENTS)) return true;
  if (section->size < length) {
    print(stream, "Virtual size of .pdata section (%ld) larger than real size (%ld)\n", length,
          section->size);
    return true;
  }
  const std::optional<qiv_buffer> contents = qiv_malloc_and_get_section(file, *section);
  if (!contents) return false;
  for (auto in = util::ByteReader{*contents}.take(length); in.remaining() >= row_size;) {
    const uint64_t address = section->vma + in.position();
    const Bytes row = in.bytes(row_size);
    if (std::all_of(row.begin(), row.end(), [](uint8_t byte) { return byte == 0; })) break;
    print(stream, " %08lx\t", address);
    print_row(util::ByteReader{row});
    print(stream, "\n");
  }
  return true;
}

// In the compressed form, the handler and its data stand just before the function.
class HandlerPrinter {
 public:
  HandlerPrinter(qiv_file& file, std::FILE* stream) : file_(file), stream_(stream) {}

  void print_for(qiv_vma function) {
    qiv_section* text = qiv_get_section_by_name(file_, ".text");
    std::array<uint8_t, 2 * sizeof(qiv_vma)> stored;
    if (text == nullptr || pe_section_data_of(*text) == nullptr ||
        !qiv_get_section_contents(file_, *text, stored, function - text->vma - stored.size())) {
      return;
    }
    util::ByteReader in{stored};
    const qiv_vma handler = in.u32();
    print(stream_, "%08x  %08x", handler, in.u32());
    if (const qiv_symbol* symbol = handler != 0 ? symbol_at(handler) : nullptr) {
      print(stream_, " (%s) ", symbol->name);
    }
  }

 private:
  const qiv_symbol* symbol_at(qiv_vma address) {
    if (!symbols_ && file_.flags.has(QIV_FILE_HAS_SYMBOLS)) symbols_ = qiv_read_symbols(file_);
    if (!symbols_) symbols_.emplace();
    for (const qiv_symbol* symbol : *symbols_) {
      if (qiv_symbol_address(*symbol) == address) return symbol;
    }
    return nullptr;
  }

  qiv_file& file_;
  std::FILE* stream_;
  std::optional<std::vector<qiv_symbol*>> symbols_;
};

}  // namespace

bool pe_print_pdata(qiv_file& file, std::FILE* stream) {
  constexpr std::string_view heading =
      " vma:\t\tBegin    End      EH       EH       PrologEnd  Exception\n"
      "     \t\tAddress  Address  Handler  Data     Address    Mask\n";
  return print_table(file, stream, full_row_size, heading, [&](util::ByteReader row) {
    const qiv_vma begin = row.u32();
    const qiv_vma end = row.u32();
    const qiv_vma handler = row.u32();
    const qiv_vma handler_data = row.u32();
    const qiv_vma prologue_end = row.u32();
    print(stream, "%08lx %08lx %08lx %08lx %08lx   %x", begin, end, handler & ~flag_bits,
          handler_data, prologue_end & ~flag_bits, (handler & 1) << 2 | (prologue_end & flag_bits));
  });
}

bool pe_print_ce_compressed_pdata(qiv_file& file, std::FILE* stream) {
  constexpr std::string_view heading =
      " vma:\t\tBegin    Prolog   Function Flags    Exception EH\n"
      "     \t\tAddress  Length   Length   32b exc  Handler   Data\n";
  HandlerPrinter handlers{file, stream};
  return print_table(file, stream, compressed_row_size, heading, [&](util::ByteReader row) {
    const qiv_vma begin = row.u32();
    const uint32_t word = row.u32();
    print(stream, "%08lx %08lx %08lx %2d  %2d   ", begin, word & prologue_length_mask,
          word >> function_length_shift & function_length_mask, word >> wide_code_bit & 1,
          word >> exception_bit);
    handlers.print_for(begin);
  });
}

}  // namespace qiv
