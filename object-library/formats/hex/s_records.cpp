// Motorola S-records: "S", a type digit, a count of the bytes that follow, an address, data and a
// checksum. "symbolsrec" puts a list of symbols in front of them, which either vector can read.

#include <algorithm>

#include "object-library/formats/hex/chunk_store.h"
#include "object-library/formats/hex/data_runs.h"
#include "object-library/formats/hex/scanner.h"
#include "object-library/formats/hex/slots.h"
#include "object-library/formats/hex/targets.h"
#include "object-library/formats/hex/text_writer.h"
#include "utility-library/byte_reader.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

// Reads S-record text into sections, symbols and a start address, and writes a memory image back
// as such text. Recognising a file runs FileScan once from the top: lines that begin with "S" go
// through read_record, data records are gathered into runs, and lines that begin with a blank give
// symbols. The scan keeps no section bytes, so srec_read_section parses the records again, from
// the section's contents_pos. The writer walks the chunk store instead: it settles on one address
// width for the data and end records, then sends every record through write_record.
constexpr size_t signature_size = 4;
constexpr size_t longest_header_name = 40;
constexpr uint8_t checksum_total = 0xff;  // what the bytes of a sound record add up to

// The three widths of an address, each with its own types of data record and end record.
struct address_form {
  uint32_t size;
  char data_type;
  char end_type;
};

constexpr address_form address_forms[] = {{2, '1', '9'}, {3, '2', '8'}, {4, '3', '7'}};
constexpr char header_type = '0';
constexpr char count_type = '5';

// The writer walks the chunk store in the base, while the scan fills the symbols. Both vectors
// create this type through hex_mkobject, which the unchecked cast in srec_data_of relies on.
struct srec_data : chunk_store {
  std::vector<qiv_symbol*> symbols;  // those that were read
};

srec_data& srec_data_of(const qiv_file& file) { return *static_cast<srec_data*>(file.format_data); }

// A type outside the table, such as the header or the count, gets two bytes, so the address of an
// S0 record is four digits long.
uint32_t address_size(char type) {
  for (const address_form& form : address_forms) {
    if (type == form.data_type || type == form.end_type) return form.size;
  }
  return address_forms[0].size;
}

struct s_record {
  char type;
  uint8_t count;
  HexBytes body;  // the address, the data and the checksum

  bool is_data() const { return type >= '1' && type <= '3'; }
  bool is_end() const { return type >= '7' && type <= '9'; }
  bool ends_run() const { return type == header_type || type == count_type || is_end(); }
  // The count takes part in the sum, which is cut to 8 bits. The bytes 04 00 00 01 fa add up to ff
  // and are sound.
  bool is_sound() const {
    return static_cast<uint8_t>(count + byte_sum(body.bytes())) == checksum_total;
  }

  qiv_vma address() const {
    return static_cast<qiv_vma>(util::ByteReader{body.bytes()}.big_endian(address_size(type)));
  }
  // Cuts the checksum off the end and the address off the front. read_record refuses a count too
  // small for both, so neither cut can run past the body; an S1 record with a count of 3 has empty
  // data.
  Bytes data() const { return body.bytes().first(count - 1U).subspan(address_size(type)); }
};

Failure srec_bad_byte(const HexScanner& in, int c) {
  return in.unexpected(c, "%pB:%d: unexpected character `%s' in S-record file");
}

// What follows the "S".
std::optional<s_record> read_record(const qiv_file& file, HexScanner& in) {
  const std::optional<std::string_view> head = in.take(3);
  if (!head) return std::nullopt;
  if (const std::optional<char> bad = find_non_hex(head->substr(1))) {
    return srec_bad_byte(in, static_cast<uint8_t>(*bad));
  }
  // The type and the count are copied out before the second take, which may refill the buffer and
  // so invalidate the text that `head` points to.
  const char type = head->front();
  const uint8_t count = hex_byte((*head)[1], (*head)[2]);
  // The address and the checksum must both fit, so the smallest count is 3 for S1, 4 for S2 and 5
  // for S3.
  if (count <= address_size(type)) {
    _qiv_error_handler("%pB:%d: byte count %d too small", file, in.line(), count);
    return fail(qiv_error::bad_value);
  }
  // A count is at most 255, so this asks for no more than 510 digits, well within the scanner's
  // buffer.
  const std::optional<std::string_view> digits = in.take(size_t{2} * count);
  if (!digits) return std::nullopt;
  return s_record{type, count, HexBytes{*digits}};
}

// Finds the sections, the symbols and the start address.
class FileScan {
 public:
  explicit FileScan(qiv_file& file) : file_(file), in_(file), runs_(file) {}

  bool run() {
    while (!ended_) {
      const int c = in_.next_after_line_ends();
      // A file without an end record is accepted, as long as the reading itself did not fail.
      if (c == HexScanner::end_of_file) return !in_.failed();
      if (!scan_line(c)) return false;
    }
    return true;
  }

 private:
  bool scan_line(int first) {
    if (first == 'S') return scan_record();
    // A line that is not a record closes the run, so data before and after it is not taken as one
    // stretch.
    runs_.end_run();
    if (first == '$') return skip_module_name();
    return first == ' ' ? scan_symbols() : srec_bad_byte(in_, first);
  }

  bool scan_record() {
    // Must be taken before read_record moves the scanner on: it is the place of the "S", where
    // srec_read_section expects to start.
    const qiv_file_offset position = in_.position();
    const std::optional<s_record> record = read_record(file_, in_);
    if (!record) return false;
    if (record->ends_run()) runs_.end_run();
    // Only data and end records have their checksum tested. A header, a count or another type,
    // such as 4, is passed over, and that last kind leaves the run open.
    if (!record->is_data() && !record->is_end()) return true;
    if (!record->is_sound()) {
      _qiv_error_handler("%pB:%d: bad checksum in S-record file", file_, in_.line());
      return fail(qiv_error::bad_value);
    }
    if (record->is_data()) return runs_.add(record->address(), record->data().size(), position);
    file_.start_address = record->address();
    // Stops the loop in run, so text after the end record is not read.
    ended_ = true;
    return true;
  }

  bool skip_module_name() {
    for (int c = in_.next(); c != '\n'; c = in_.next()) {
      // The end of the file keeps being returned once reached, so without this test a last line
      // with no newline would never end the loop.
      if (c == HexScanner::end_of_file) return srec_bad_byte(in_, c);
    }
    return true;
  }

  int skip_blanks(int c) {
    while (util::is_blank(c)) c = in_.next();
    return c;
  }

  // Pairs of a name and a value, up to the end of the line.
  bool scan_symbols() {
    const auto is_line_end = [](int c) { return c == '\n' || c == '\r'; };
    int c = ' ';
    // Each turn reads one pair. The line "  foo $1f bar 20" gives foo the value 0x1f and bar the
    // value 0x20.
    while (util::is_blank(c)) {
      c = skip_blanks(c);
      if (is_line_end(c)) return true;
      std::string name;
      for (; c != HexScanner::end_of_file && !util::is_space(c); c = in_.next()) {
        name += static_cast<char>(c);
      }
      c = skip_blanks(c);
      // The "$" in front of a value is optional. A name with no digits after it gets the value 0.
      if (c == '$') c = in_.next();
      qiv_symbol symbol{.name = name, .flags = QIV_SYMBOL_GLOBAL, .section = &qiv_absolute_section};
      for (; util::is_hex_digit(c); c = in_.next()) {
        symbol.value = symbol.value << 4 | util::hex_digit_value(c);
      }
      if (!hex_add_symbol(file_, srec_data_of(file_).symbols, symbol)) return false;
    }
    // A value must be followed by a blank or a line end, so "$1g" is refused at the "g". The end
    // of the file here counts as truncation.
    return is_line_end(c) ? true : srec_bad_byte(in_, c);
  }

  qiv_file& file_;
  HexScanner in_;
  DataRuns runs_;
  bool ended_ = false;
};

bool srec_scan(qiv_file& file) { return FileScan{file}.run(); }

qiv_cleanup srec_object_p(qiv_file& file) {
  HexScanner in{file};
  const std::optional<std::string_view> start = in.take(signature_size);
  if (!start) return nullptr;
  // An "S" and three hexadecimal digits, the type and the count, are enough to go on. The scan
  // then opens a scanner of its own and starts again at the first character.
  if (start->front() != 'S' || find_non_hex(start->substr(1))) return fail(qiv_error::wrong_format);
  return hex_scan_object(file, hex_mkobject<srec_data>, srec_scan);
}

qiv_cleanup symbolsrec_object_p(qiv_file& file) {
  constexpr std::string_view signature = "$$";
  HexScanner in{file};
  const std::optional<std::string_view> start = in.take(signature.size());
  if (!start) return nullptr;
  if (*start != signature) return fail(qiv_error::wrong_format);
  // The scan is the same as for plain S-records; only the signature differs. It is FileScan that
  // tells symbol lines from records, line by line.
  return hex_scan_object(file, hex_mkobject<srec_data>, srec_scan);
}

// The file may have changed since it was scanned.
bool srec_read_section(qiv_file& file, const qiv_section& section, util::ByteWriter& contents) {
  HexScanner in{file, section.contents_pos};
  std::optional<qiv_vma> next_address;
  // Goes on until the section is full, a line is not a record, or the run ends. Records that are
  // neither data nor the end of a run are stepped over.
  while (contents.remaining() != 0 && in.next_after_line_ends() == 'S') {
    const std::optional<s_record> record = read_record(file, in);
    if (!record) return false;
    if (record->ends_run()) break;
    if (!record->is_data()) continue;
    // The first record is compared with itself and so passes. After 16 bytes at 0x1000 the next
    // record must be at 0x1010; one at 0x1020 belongs to another run.
    if (record->address() != next_address.value_or(record->address())) break;
    Bytes data = record->data();
    next_address = record->address() + static_cast<qiv_vma>(data.size());
    // The last record may hold more than the section still needs, so no more than the remaining
    // room is copied.
    contents.bytes(take_piece(data, contents.remaining()));
  }
  // Running out of records early is an error. A failed read keeps the error that it has set;
  // otherwise the file does not hold what was asked for.
  if (contents.remaining() != 0) return in.failed() ? false : fail(qiv_error::bad_value);
  return true;
}

bool srec_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                               qiv_file_offset offset) {
  return data_run_contents(file, section, buffer, offset, srec_read_section);
}

qiv_count srec_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> vector) {
  return hex_copy_symtab(srec_data_of(file).symbols, vector);
}

// The narrowest that holds every address in the file.
address_form choose_address_form(const qiv_file& file) {
  // The start address counts too, since the end record is written in the same width. Forcing S3
  // starts from the highest 32-bit address, which the two narrower forms cannot hold.
  uint64_t highest = srec_force_s3 ? UINT32_MAX : file.start_address;
  for (const auto& [address, bytes] : chunk_store_of(file).chunks) {
    highest = std::max(highest, uint64_t{address} + bytes.size() - 1);
  }
  for (const address_form& form : address_forms) {
    // The 64-bit value makes the shift by 32 for the widest form well defined. A chunk of 16 bytes
    // at 0xfff0 ends at 0xffff and fits S1; one byte more reaches 0x10000 and needs S2.
    if (highest >> (8 * form.size) == 0) return form;
  }
  return *std::rbegin(address_forms);
}

void write_record(HexWriter& out, char type, qiv_vma address, Bytes data) {
  out.text("S");
  out.text({&type, 1});
  // The count covers the address, the data and the checksum, but not itself.
  out.number(1, address_size(type) + static_cast<uint32_t>(data.size()) + 1);
  out.number(address_size(type), address);
  out.bytes(data);
  // The complement of the sum so far, which must cover the count, the address and the data. For
  // one byte 01 at address 0 the sum is 04 + 01, and the checksum is fa.
  out.number(1, checksum_total - out.sum());
  out.end_line();
}

void write_symbols(HexWriter& out, const qiv_file& file) {
  if (file.output_symbols().empty()) return;
  out.text("$$ ");
  out.text(file.name);
  out.end_line();
  for (const qiv_symbol* symbol : file.output_symbols()) {
    const qiv_section* section = symbol->section;
    // Symbols without an output section have no final address, and the sum below would follow a
    // null pointer.
    if (qiv_is_local_label(file, *symbol) || symbol->flags.has(QIV_SYMBOL_DEBUGGING) ||
        section == nullptr || section->output_section == nullptr) {
      continue;
    }
    // The blanks in front make scan_symbols take the line on reading, just as the "$$" lines go to
    // skip_module_name. The value is a load address, built on lma.
    out.text(util::format("  %s $%lx", symbol->name,
                          symbol->value + section->output_offset + section->output_section->lma));
    out.end_line();
  }
  out.text("$$ ");
  out.end_line();
}

bool srec_write_object_contents_body(qiv_file& file, bool with_symbols) {
  HexWriter out{file};
  if (with_symbols) write_symbols(out, file);
  Bytes name = util::as_bytes(file.name);
  write_record(out, header_type, 0, take_piece(name, longest_header_name));

  const address_form form = choose_address_form(file);
  // The count must fit a byte, so the data is at most 252, 251 or 250 bytes for S1, S2 and S3. The
  // lower bound of 1 keeps the loop below moving when the setting is 0. The result stays in the
  // shared setting and so also holds for files written later.
  srec_data_length = std::clamp<uint32_t>(srec_data_length, 1, UINT8_MAX - form.size - 1);
  for (const auto& [start, bytes] : chunk_store_of(file).chunks) {
    qiv_vma address = start;
    // The address moves by a full length even after a short piece, which does no harm because that
    // piece is the last of its chunk.
    for (Bytes rest = bytes; !rest.empty(); address += srec_data_length) {
      write_record(out, form.data_type, address, take_piece(rest, srec_data_length));
    }
  }
  // The end type comes from the same form as the data, and choose_address_form has made sure that
  // the start address fits it.
  write_record(out, form.end_type, file.start_address, {});
  return out.flush();
}

bool srec_write_object_contents(qiv_file& file) {
  return srec_write_object_contents_body(file, false);
}

bool symbolsrec_write_object_contents(qiv_file& file) {
  return srec_write_object_contents_body(file, true);
}

// The two vectors differ in name, recogniser and writer, and share the rest. Creating a file for
// output also goes through hex_mkobject, so the writer finds a chunk store.
constexpr qiv_target make_srec_target(std::string_view name, qiv_cleanup (*recognize)(qiv_file&),
                                      bool (*write)(qiv_file&)) {
  qiv_target target = with_plain_symbols(text_image_target(name, qiv_flavour::srec));
  target._check_format.object = recognize;
  target._set_format.object = hex_mkobject<srec_data>;
  target._write_contents.object = write;
  target._get_section_contents = srec_get_section_contents;
  target._canonicalize_symtab = srec_canonicalize_symtab;
  target._print_symbol = hex_print_symbol;
  target._set_section_contents = chunk_store_set_section_contents;
  return with_empty_archives(with_generic_linker(target));
}

}  // namespace

constinit const qiv_target srec_target =
    make_srec_target("srec", srec_object_p, srec_write_object_contents);
constinit const qiv_target symbolsrec_target =
    make_srec_target("symbolsrec", symbolsrec_object_p, symbolsrec_write_object_contents);

}  // namespace qiv
