// Tektronix extended hex: "%", a length, a type, a checksum and a payload, in which each number and
// name follows a digit for its length. Data belongs to addresses, not to sections, so there is one
// image for the file, and a section is a window on it. A file of data alone, as memory-image tools
// write it, has its runs of data as sections.

#include <algorithm>
#include <vector>

#include "object-library/formats/hex/scanner.h"
#include "object-library/formats/hex/slots.h"
#include "object-library/formats/hex/sparse_image.h"
#include "object-library/formats/hex/targets.h"
#include "object-library/formats/hex/text_writer.h"
#include "utility-library/byte_reader.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

// Reads extended Tektronix hex into one sparse image for the file, plus sections and symbols, and
// writes them back. Reading goes record by record through tekhex_first_phase, which stores data by
// address and lets symbol records create sections, set their ranges and add symbols. Only when all
// records are read does make_sections_for_loose_data compare the image with the named ranges and
// cover the rest. Section contents are then loads from and stores into that image at the section's
// vma. Writing emits the image, the section ranges, the symbols and last the start address, all
// through write_record.
constexpr size_t signature_size = 4;
// The length in a record counts these characters as well as the payload, but not the "%".
constexpr size_t head_size = 5;       // the length, the type and the checksum
constexpr size_t longest_field = 16;  // its length is written as 0

constexpr char symbol_record = '3';
constexpr char data_record = '6';
constexpr char end_record = '8';  // with the start address

// The items of a symbol record: the section's range, or a symbol of one of the classes.
constexpr char range_item = '1';

enum class symbol_place : uint8_t { section, absolute, code, data };

struct symbol_class {
  char digit;
  bool is_global;
  symbol_place place;
};

// Searched both ways: read_symbol looks up a digit, class_digit a binding and a place. Every
// pairing of global or local with absolute, code or data is present, which the abort in
// class_digit relies on.
constexpr symbol_class symbol_classes[] = {
    {'0', true, symbol_place::section},   {'2', true, symbol_place::absolute},
    {'3', true, symbol_place::code},      {'4', true, symbol_place::data},
    {'6', false, symbol_place::absolute}, {'7', false, symbol_place::code},
    {'8', false, symbol_place::data},
};

// What each character adds to a checksum.
constexpr auto checksum_values = util::make_byte_table<uint8_t>([](int c) {
  // A character is worth its position: "A" is 10, "$" is 36 and "a" is 40. Characters outside the
  // list add nothing.
  constexpr std::string_view order =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ$%._abcdefghijklmnopqrstuvwxyz";
  const size_t place = order.find(static_cast<char>(c));
  return place != std::string_view::npos ? place : 0;
});

// Symbols are gathered by the reader only. The image serves both directions: data records fill it
// on reading, tekhex_set_section_contents on writing.
struct tekhex_data : qiv_format_data {
  SparseImage image;
  std::vector<qiv_symbol*> symbols;  // those that were read
};

tekhex_data& tekhex_data_of(const qiv_file& file) {
  return *static_cast<tekhex_data*>(file.format_data);
}

// The length digit "3" announces three characters, and "0" announces 16. A bad digit only marks
// the reader as failed, so callers can read several fields and test in.ok() once.
std::string_view read_name(util::ByteReader& in) {
  const uint8_t length = in.u8();
  if (!util::is_hex_digit(length)) in.fail();
  return util::as_text(in.bytes(length == '0' ? longest_field : util::hex_digit_value(length)));
}

// Up to 16 digits: the end of a range may be the end of the address space.
uint64_t read_number(util::ByteReader& in) {
  uint64_t number = 0;
  for (const char digit : read_name(in)) {
    if (!util::is_hex_digit(digit)) in.fail();
    number = number << 4 | util::hex_digit_value(digit);
  }
  return number;
}

// Keeps the low 32 bits. An end of a range therefore has to be read with read_number, or 2 ** 32
// would turn into 0.
qiv_vma read_address(util::ByteReader& in) { return static_cast<qiv_vma>(read_number(in)); }

// Zeros are stored too, so that a copy writes them again.
bool read_data_record(qiv_file& file, util::ByteReader in) {
  const qiv_vma address = read_address(in);
  if (!in.ok()) return fail(qiv_error::bad_value);
  const HexBytes data{util::as_text(in.rest())};
  tekhex_data_of(file).image.store(address, data.bytes());
  return true;
}

bool read_end_record(qiv_file& file, util::ByteReader in) {
  const qiv_vma start = read_address(in);
  if (!in.ok()) return fail(qiv_error::bad_value);
  file.start_address = start;
  return true;
}

// The name of the absolute section stands for the one shared object. Any other new name is copied
// first, because it still points into the scanner's buffer.
qiv_section* find_or_make_section(qiv_file& file, std::string_view name) {
  if (name == qiv_absolute_section.name) return &qiv_absolute_section;
  if (qiv_section* known = qiv_get_section_by_name(file, name)) return known;
  const std::optional<std::string_view> copy = qiv_copy_string(file, name);
  return copy ? qiv_make_section_anyway(file, *copy) : nullptr;
}

bool read_range(qiv_section& section, util::ByteReader& in) {
  const qiv_vma low = read_address(in);
  const uint64_t high = read_number(in);
  // An end at or below the start makes an empty section. From 0xfffffff0 to 0x100000000 the size
  // is 16.
  const uint64_t size = high > low ? high - low : 0;
  if (!in.ok() || size > INT32_MAX) return fail(qiv_error::bad_value);
  // The absolute section is shared between files and must not be changed. Both numbers have been
  // read by now, so the next item of the record starts in the right place.
  if (qiv_is_absolute(&section)) return true;
  section.vma = section.lma = low;
  section.size = size;
  section.flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_HAS_CONTENTS;
  return true;
}

// The first symbol decides whether a section holds code or data. Symbols of the other kind go to a
// second section of the same name and address.
qiv_section* section_for_symbol(qiv_file& file, qiv_section& section, symbol_place place) {
  if (place == symbol_place::absolute) return &qiv_absolute_section;
  if (place == symbol_place::section || qiv_is_absolute(&section)) return &section;
  const qiv_section_flags mark = place == symbol_place::code ? QIV_SECTION_CODE : QIV_SECTION_DATA;
  // Of the two kinds, the one that `mark` is not.
  const qiv_section_flags other = mark ^ (QIV_SECTION_CODE | QIV_SECTION_DATA);
  if (!section.flags.has(other)) {
    section.flags |= mark;
    return &section;
  }
  // Looked up before anything is made, so that all later symbols of this kind join the same second
  // section.
  if (qiv_section* known = qiv_get_next_section_by_name(nullptr, section)) return known;
  qiv_section* second =
      qiv_make_section_anyway_with_flags(file, section.name, section.flags.without(other) | mark);
  // The address is carried over, so values relative to either section mean the same place. The
  // size is not.
  if (second != nullptr) second->vma = second->lma = section.vma;
  return second;
}

bool read_symbol(qiv_file& file, qiv_section& section, char digit, util::ByteReader& in) {
  for (const symbol_class& kind : symbol_classes) {
    if (kind.digit != digit) continue;
    // Braced initialisers are evaluated in order, so the name is read before the value, as they
    // stand in the record.
    qiv_symbol symbol{.name = read_name(in),
                      .value = read_address(in),
                      .flags = kind.is_global ? QIV_SYMBOL_GLOBAL : QIV_SYMBOL_LOCAL};
    if (!in.ok()) break;
    symbol.section = section_for_symbol(file, section, kind.place);
    if (symbol.section == nullptr) return false;
    // Values are kept relative to the section: 0x1010 in a section at 0x1000 becomes 0x10. The vma
    // is the one known at this moment, so a section's range has to come before its symbols.
    symbol.value -= symbol.section->vma;
    return hex_add_symbol(file, tekhex_data_of(file).symbols, symbol);
  }
  return fail(qiv_error::bad_value);
}

bool read_symbol_record(qiv_file& file, util::ByteReader in) {
  const std::string_view name = read_name(in);
  if (!in.ok()) return fail(qiv_error::bad_value);
  qiv_section* section = find_or_make_section(file, name);
  bool ok = section != nullptr;
  while (ok && !in.at_end()) {
    const auto item = static_cast<char>(in.u8());
    // Whatever is not a range is tried as a symbol class, and an unknown digit fails there. The
    // first bad item ends the record.
    ok = item == range_item ? read_range(*section, in) : read_symbol(file, *section, item, in);
  }
  return ok;
}

bool tekhex_first_phase(qiv_file& file, char type, std::string_view payload) {
  // A payload is cut at its first zero character; without one it is used whole.
  const util::ByteReader in{util::as_bytes(payload.substr(0, payload.find('\0')))};
  if (type == data_record) return read_data_record(file, in);
  if (type == end_record) return read_end_record(file, in);
  // Records of other types are accepted and ignored.
  return type != symbol_record || read_symbol_record(file, in);
}

struct extent {
  uint64_t start;
  uint64_t end;
};

// The ranges of the sections that the file names.
std::vector<extent> named_extents(qiv_file& file) {
  std::vector<extent> named;
  for (const qiv_section& section : file.sections()) {
    // The end is computed in 64 bits, since a section may end at 2 ** 32. Empty sections cover no
    // data and are left out.
    if (section.size != 0) named.push_back({section.vma, uint64_t{section.vma} + section.size});
  }
  // The sweep in make_sections_for_loose_data moves its cursor upwards only, so it needs the
  // ranges by start address.
  std::sort(named.begin(), named.end(), [](extent a, extent b) { return a.start < b.start; });
  return named;
}

bool make_data_section(qiv_file& file, extent run) {
  const auto name = qiv_copy_string(file, util::format(".sec%d", file.section_count + 1));
  if (!name) return false;
  qiv_section* section = qiv_make_section_with_flags(
      file, *name, QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_HAS_CONTENTS);
  if (section == nullptr) return false;
  section->vma = section->lma = static_cast<qiv_vma>(run.start);
  section->size = static_cast<qiv_size>(run.end - run.start);
  return true;
}

// Data that no section holds would be lost: each run of it becomes a section.
bool make_sections_for_loose_data(qiv_file& file) {
  const std::vector<extent> named = named_extents(file);
  std::vector<extent> loose;
  tekhex_data_of(file).image.visit_extents([&](qiv_vma address, uint64_t size) {
    // The cursor marks how far the run is accounted for. With data from 0x100 to 0x200 and a
    // section from 0x140 to 0x180, the loose parts are 0x100 to 0x140 and 0x180 to 0x200.
    uint64_t cursor = address;
    const uint64_t end = cursor + size;
    for (const extent& section : named) {
      if (section.end <= cursor || section.start >= end) continue;
      if (section.start > cursor) loose.push_back({cursor, section.start});
      // The maximum keeps the cursor from going back when a section lies inside an earlier one.
      cursor = std::max(cursor, section.end);
    }
    if (cursor < end) loose.push_back({cursor, end});
  });
  // Sections are made after the sweep, so the list of named ranges stays as it was. The first
  // failure stops the rest.
  return std::all_of(loose.begin(), loose.end(),
                     [&](extent run) { return make_data_section(file, run); });
}

// Checksums are not verified, and a record without a length ends the file.
bool tekhex_read_records(qiv_file& file) {
  HexScanner in{file};
  for (int c; (c = in.next()) != HexScanner::end_of_file;) {
    // Line ends and any other text between records are skipped in search of the next "%".
    if (c != '%') continue;
    const std::optional<std::string_view> head = in.take(head_size);
    if (!head) return false;
    if (find_non_hex(head->substr(0, 2))) return true;
    // The length and the type are copied out of `head`, because taking the payload may move the
    // buffer under it.
    const size_t length = hex_byte((*head)[0], (*head)[1]);
    const char type = (*head)[2];
    // A smaller length could not even cover the head, and the subtraction below would wrap.
    if (length < head_size) return fail(qiv_error::bad_value);
    const std::optional<std::string_view> payload = in.take(length - head_size);
    if (!payload || !tekhex_first_phase(file, type, *payload)) return false;
  }
  return !in.failed();
}

bool tekhex_pass_over(qiv_file& file) {
  // The order matters: a section's range may stand after the data that it covers, so loose data is
  // known only once all records are read.
  return tekhex_read_records(file) && make_sections_for_loose_data(file);
}

qiv_cleanup tekhex_object_p(qiv_file& file) {
  HexScanner in{file};
  const std::optional<std::string_view> start = in.take(signature_size);
  // After the "%" come the two digits of the length and the type, which must be a hexadecimal
  // digit too.
  if (!start || start->front() != '%' || find_non_hex(start->substr(1))) return nullptr;
  return hex_scan_object(file, hex_mkobject<tekhex_data>, tekhex_pass_over);
}

bool lies_in_image(const qiv_section& section) {
  return section.flags.has(QIV_SECTION_ALLOC | QIV_SECTION_LOAD);
}

bool tekhex_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                                 qiv_file_offset offset) {
  const qiv_vma address = section.vma + static_cast<qiv_vma>(offset);
  // Addresses in the section for which there was no data read as zeros.
  if (lies_in_image(section)) tekhex_data_of(file).image.load(address, buffer);
  return true;
}

bool tekhex_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                 qiv_file_offset offset) {
  const qiv_vma address = section.vma + static_cast<qiv_vma>(offset);
  // The bytes go to the address that the section has at this call. Changing its vma afterwards
  // does not move them.
  if (lies_in_image(section)) tekhex_data_of(file).image.store(address, bytes);
  return true;
}

qiv_count tekhex_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> vector) {
  return hex_copy_symtab(tekhex_data_of(file).symbols, vector);
}

// A longer name would be cut, and might then be another's.
std::optional<std::string> name_field(const qiv_file& file, std::string_view name) {
  if (name.size() > longest_field) {
    _qiv_error_handler("%pB: the name `%s' is longer than the %d characters that tekhex can hold",
                       file, name, longest_field);
    return fail(qiv_error::bad_value);
  }
  // A length digit of 0 means 16, so an empty name cannot be written as such and becomes "$".
  name = name.empty() ? "$" : name;
  // The remainder turns a length of 16 into the digit 0. The name "main" becomes "4main".
  return upper_hex_digits[name.size() % longest_field] + std::string{name};
}

// Writes the fewest digits that hold the number, but at least one: 0 becomes "10", 0x1f0 becomes
// "31F0" and 2 ** 32 becomes "9100000000".
std::string number_field(uint64_t number) {
  std::string digits = number == 0 ? "0" : "";
  for (; number != 0; number >>= 4) digits.insert(digits.begin(), upper_hex_digits[number % 16]);
  return upper_hex_digits[digits.size() % longest_field] + digits;
}

// The length has two digits, so a payload may have at most 250 characters. Runs of at most 32
// bytes and names of at most 16 characters stay far below that.
void write_record(HexWriter& out, char type, const std::string& payload) {
  const std::string head = util::format("%02X%c", payload.size() + head_size, type);
  uint32_t checksum = 0;
  // Covers the length, the type and the payload, but neither the "%" nor the checksum itself. An
  // end record for address 0 has the head "078" and the payload "10", which add up to 16, so the
  // line is "%0781010".
  for (const char c : head + payload) checksum += checksum_values[static_cast<uint8_t>(c)];
  out.text("%");
  out.text(head);
  out.number(1, checksum);
  out.text(payload);
  out.end_line();
}

// The format knows only code and data. A weak definition counts as global.
char class_digit(const qiv_symbol& symbol) {
  // Local only if marked local and not global as well; a symbol with neither mark is written as
  // global.
  const bool is_global = !symbol.flags.has(QIV_SYMBOL_LOCAL) || symbol.flags.has(QIV_SYMBOL_GLOBAL);
  symbol_place place = symbol_place::data;
  if (symbol.section->flags.has(QIV_SECTION_CODE)) place = symbol_place::code;
  // Tested last so that it overrides code and data.
  if (qiv_is_absolute(symbol.section)) place = symbol_place::absolute;
  for (const symbol_class& kind : symbol_classes) {
    if (kind.is_global == is_global && kind.place == place) return kind.digit;
  }
  _qiv_abort();
}

// The format has nothing to say that a symbol is still to be defined.
bool refuse_symbol(const qiv_file& file, const qiv_symbol& symbol, std::string_view kind) {
  _qiv_error_handler("%pB: tekhex cannot hold the %s symbol `%s'", file, kind, symbol.name);
  return fail(qiv_error::wrong_format);
}

bool write_symbol(const qiv_file& file, HexWriter& out, const qiv_symbol& symbol) {
  const char letter = qiv_decode_symclass(symbol);
  if (letter == 'U') return refuse_symbol(file, symbol, "undefined");
  if (qiv_is_common(symbol.section)) return refuse_symbol(file, symbol, "common");
  // These are left out and the writing goes on, whereas the undefined and common symbols above
  // make it fail.
  if (letter == '?' || symbol.section == nullptr || qiv_is_undefined(symbol.section) ||
      qiv_is_indirect(symbol.section)) {
    return true;
  }
  // A linker's symbols lie in the sections of its inputs.
  const qiv_section& section = *symbol.section;
  const bool is_placed = section.output_section != nullptr;
  // Turns the relative value back into an address, the reverse of the subtraction in read_symbol.
  const qiv_vma address = symbol.value + (is_placed ? qiv_output_address(section) : section.vma);
  const auto section_name =
      name_field(file, is_placed ? section.output_section->name : section.name);
  const auto name = name_field(file, symbol.name);
  if (!section_name || !name) return false;
  // The record names the output section, so that on reading the symbol is attached to the section
  // whose range was written under that name.
  write_record(out, symbol_record,
               *section_name + class_digit(symbol) + *name + number_field(address));
  return true;
}

// Its end is exclusive, so a section at the top of the address space ends at 2 ** 32.
bool write_section(const qiv_file& file, HexWriter& out, const qiv_section& section) {
  const auto name = name_field(file, section.name);
  if (!name) return false;
  write_record(out, symbol_record,
               *name + range_item + number_field(section.vma) +
                   number_field(uint64_t{section.vma} + section.size));
  return true;
}

bool tekhex_write_object_contents(qiv_file& file) {
  HexWriter out{file, "\n"};
  // A run never crosses a span, so a data record holds at most 32 bytes. Bytes that were never
  // stored produce no record.
  tekhex_data_of(file).image.visit_runs([&](qiv_vma address, Bytes run) {
    std::string payload = number_field(address);
    append_hex(payload, run);
    write_record(out, data_record, payload);
  });
  // The ranges are written before the symbols because read_symbol subtracts the vma that the
  // section has when the symbol is read.
  for (const qiv_section& section : file.sections()) {
    if (!write_section(file, out, section)) return false;
  }
  for (const qiv_symbol* symbol : file.output_symbols()) {
    if (!write_symbol(file, out, *symbol)) return false;
  }
  write_record(out, end_record, number_field(file.start_address));
  return out.flush();
}

constexpr qiv_target make_tekhex_target() {
  qiv_target target = with_plain_symbols(text_image_target("tekhex", qiv_flavour::tekhex));
  target._check_format.object = tekhex_object_p;
  // A file opened for writing gets an empty image here, which tekhex_set_section_contents and the
  // writer use without testing for it.
  target._set_format.object = hex_mkobject<tekhex_data>;
  target._write_contents.object = tekhex_write_object_contents;
  target._get_section_contents = tekhex_get_section_contents;
  target._canonicalize_symtab = tekhex_canonicalize_symtab;
  target._print_symbol = hex_print_symbol;
  target._set_section_contents = tekhex_set_section_contents;
  return with_empty_archives(with_generic_linker(target));
}

}  // namespace

constinit const qiv_target tekhex_target = make_tekhex_target();

}  // namespace qiv
