// A memory image as Verilog's $readmemh loads it: "@" and an address, then lines of bytes. The
// format can only be written.

#include "object-library/formats/hex/chunk_store.h"
#include "object-library/formats/hex/slots.h"
#include "object-library/formats/hex/targets.h"
#include "object-library/formats/hex/text_writer.h"

namespace qiv {
namespace {

constexpr size_t bytes_per_line = 16;

// Single bytes have blanks between them; a wider word has one behind it.
void write_line(HexWriter& out, Bytes line) {
  const size_t width = verilog_data_width > 1 ? verilog_data_width : 1;
  while (!line.empty()) {
    const Bytes word = take_piece(line, width);
    out.bytes(word);
    if (width == 1 ? !line.empty() : word.size() == width) out.text(" ");
  }
  out.end_line();
}

bool verilog_write_object_contents(qiv_file& file) {
  HexWriter out{file};
  for (auto [address, bytes] : chunk_store_of(file).chunks) {
    out.text("@");
    out.number(sizeof address, address);
    out.end_line();
    while (!bytes.empty()) write_line(out, take_piece(bytes, bytes_per_line));
  }
  return out.flush();
}

constexpr qiv_target make_verilog_target() {
  qiv_target target = text_image_target("verilog", qiv_flavour::verilog);
  target._set_format.object = hex_mkobject<chunk_store>;
  target._write_contents.object = verilog_write_object_contents;
  target._set_section_contents = chunk_store_set_section_contents;
  return with_no_archives(with_no_linker(target));
}

}  // namespace

constinit const qiv_target verilog_target = make_verilog_target();

}  // namespace qiv
