// Tektronix extended hex: "%", a length, a type, a checksum and a payload, in which each number and
// name follows a digit for its length. Data belongs to addresses, not to sections, so there is one
// image for the file, and a section is a window on it.

#include "object-library/formats/hex/scanner.h"
#include "object-library/formats/hex/slots.h"
#include "object-library/formats/hex/sparse_image.h"
#include "object-library/formats/hex/targets.h"
#include "object-library/formats/hex/text_writer.h"
#include "utility-library/byte_reader.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

constexpr size_t signature_size = 4;
constexpr size_t head_size = 5;       // the length, the type and the checksum
constexpr size_t longest_field = 16;  // its length is written as 0

constexpr char symbol_record = '3';
constexpr char data_record = '6';
constexpr std::string_view end_record = "%0781010";

// The items of a symbol record: the section's range, or a symbol of one of the classes.
constexpr char range_item = '1';

enum class symbol_place : uint8_t { section, absolute, code, data };

struct symbol_class {
  char digit;
  bool is_global;
  symbol_place place;
};

constexpr symbol_class symbol_classes[] = {
    {'0', true, symbol_place::section},   {'2', true, symbol_place::absolute},
    {'3', true, symbol_place::code},      {'4', true, symbol_place::data},
    {'6', false, symbol_place::absolute}, {'7', false, symbol_place::code},
    {'8', false, symbol_place::data},
};

// What each character adds to a checksum.
constexpr auto checksum_values = util::make_byte_table<uint8_t>([](int c) {
  constexpr std::string_view order =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ$%._abcdefghijklmnopqrstuvwxyz";
  const size_t place = order.find(static_cast<char>(c));
  return place != std::string_view::npos ? place : 0;
});

struct tekhex_data : qiv_format_data {
  SparseImage image;
  std::vector<qiv_symbol*> symbols;  // those that were read
};

tekhex_data& tekhex_data_of(const qiv_file& file) {
  return *static_cast<tekhex_data*>(file.format_data);
}

std::string_view read_name(util::ByteReader& in) {
  const uint8_t length = in.u8();
  if (!util::is_hex_digit(length)) in.fail();
  return util::as_text(in.bytes(length == '0' ? longest_field : util::hex_digit_value(length)));
}

qiv_vma read_number(util::ByteReader& in) {
  qiv_vma number = 0;
  for (const char digit : read_name(in)) {
    if (!util::is_hex_digit(digit)) in.fail();
    number = number << 4 | util::hex_digit_value(digit);
  }
  return number;
}

bool read_data_record(qiv_file& file, util::ByteReader in) {
  qiv_vma address = read_number(in);
  if (!in.ok()) return fail(qiv_error::bad_value);
  const HexBytes data{util::as_text(in.rest())};
  for (const uint8_t& byte : data.bytes()) {
    if (byte != 0) tekhex_data_of(file).image.store(address, {&byte, 1});
    ++address;
  }
  return true;
}

qiv_section* find_or_make_section(qiv_file& file, std::string_view name) {
  if (name == qiv_absolute_section.name) return &qiv_absolute_section;
  if (qiv_section* known = qiv_get_section_by_name(file, name)) return known;
  const std::optional<std::string_view> copy = qiv_copy_string(file, name);
  return copy ? qiv_make_section_anyway(file, *copy) : nullptr;
}

bool read_range(qiv_section& section, util::ByteReader& in) {
  const qiv_vma low = read_number(in);
  const qiv_vma high = read_number(in);
  const qiv_size size = high > low ? high - low : 0;
  if (!in.ok() || size > INT32_MAX) return fail(qiv_error::bad_value);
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
  const qiv_section_flags other = mark ^ (QIV_SECTION_CODE | QIV_SECTION_DATA);
  if (!section.flags.has(other)) {
    section.flags |= mark;
    return &section;
  }
  if (qiv_section* known = qiv_get_next_section_by_name(nullptr, section)) return known;
  qiv_section* second =
      qiv_make_section_anyway_with_flags(file, section.name, section.flags.without(other) | mark);
  if (second != nullptr) second->vma = second->lma = section.vma;
  return second;
}

bool read_symbol(qiv_file& file, qiv_section& section, char digit, util::ByteReader& in) {
  for (const symbol_class& kind : symbol_classes) {
    if (kind.digit != digit) continue;
    qiv_symbol symbol{.name = read_name(in),
                      .value = read_number(in),
                      .flags = kind.is_global ? QIV_SYMBOL_GLOBAL : QIV_SYMBOL_LOCAL};
    if (!in.ok()) break;
    symbol.section = section_for_symbol(file, section, kind.place);
    if (symbol.section == nullptr) return false;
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
    ok = item == range_item ? read_range(*section, in) : read_symbol(file, *section, item, in);
  }
  return ok;
}

bool tekhex_first_phase(qiv_file& file, char type, std::string_view payload) {
  const util::ByteReader in{util::as_bytes(payload.substr(0, payload.find('\0')))};
  if (type == data_record) return read_data_record(file, in);
  return type != symbol_record || read_symbol_record(file, in);
}

// Checksums are not verified, and a record without a length ends the file.
bool tekhex_pass_over(qiv_file& file) {
  HexScanner in{file};
  for (int c; (c = in.next()) != HexScanner::end_of_file;) {
    if (c != '%') continue;
    const std::optional<std::string_view> head = in.take(head_size);
    if (!head) return false;
    if (find_non_hex(head->substr(0, 2))) return true;
    const size_t length = hex_byte((*head)[0], (*head)[1]);
    const char type = (*head)[2];
    if (length < head_size) return fail(qiv_error::bad_value);
    const std::optional<std::string_view> payload = in.take(length - head_size);
    if (!payload || !tekhex_first_phase(file, type, *payload)) return false;
  }
  return !in.failed();
}

qiv_cleanup tekhex_object_p(qiv_file& file) {
  HexScanner in{file};
  const std::optional<std::string_view> start = in.take(signature_size);
  if (!start || start->front() != '%' || find_non_hex(start->substr(1))) return nullptr;
  return hex_scan_object(file, hex_mkobject<tekhex_data>, tekhex_pass_over);
}

bool lies_in_image(const qiv_section& section) {
  return section.flags.has(QIV_SECTION_ALLOC | QIV_SECTION_LOAD);
}

bool tekhex_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                                 qiv_file_offset offset) {
  const qiv_vma address = section.vma + static_cast<qiv_vma>(offset);
  if (lies_in_image(section)) tekhex_data_of(file).image.load(address, buffer);
  return true;
}

bool tekhex_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                 qiv_file_offset offset) {
  const qiv_vma address = section.vma + static_cast<qiv_vma>(offset);
  if (lies_in_image(section)) tekhex_data_of(file).image.store(address, bytes);
  return true;
}

qiv_count tekhex_canonicalize_symtab(qiv_file& file, std::span<qiv_symbol*> vector) {
  return hex_copy_symtab(tekhex_data_of(file).symbols, vector);
}

std::string name_field(std::string_view name) {
  name = name.empty() ? "$" : name.substr(0, longest_field);
  return upper_hex_digits[name.size() % longest_field] + std::string{name};
}

std::string number_field(qiv_vma number) { return name_field(util::format("%X", number)); }

void write_record(HexWriter& out, char type, const std::string& payload) {
  const std::string head = util::format("%02X%c", payload.size() + head_size, type);
  uint32_t checksum = 0;
  for (const char c : head + payload) checksum += checksum_values[static_cast<uint8_t>(c)];
  out.text("%");
  out.text(head);
  out.number(1, checksum);
  out.text(payload);
  out.end_line();
}

// The format knows only code and data. A weak definition counts as global.
char class_digit(const qiv_symbol& symbol) {
  const bool is_global = !symbol.flags.has(QIV_SYMBOL_LOCAL) || symbol.flags.has(QIV_SYMBOL_GLOBAL);
  symbol_place place = symbol_place::data;
  if (symbol.section->flags.has(QIV_SECTION_CODE)) place = symbol_place::code;
  if (qiv_is_absolute(symbol.section)) place = symbol_place::absolute;
  for (const symbol_class& kind : symbol_classes) {
    if (kind.is_global == is_global && kind.place == place) return kind.digit;
  }
  _qiv_abort();
}

bool write_symbol(HexWriter& out, const qiv_symbol& symbol) {
  const char letter = qiv_decode_symclass(symbol);
  if (letter == 'U' || qiv_is_common(symbol.section)) return fail(qiv_error::wrong_format);
  if (letter == '?' || symbol.section == nullptr || qiv_is_undefined(symbol.section) ||
      qiv_is_indirect(symbol.section)) {
    return true;
  }
  // A linker's symbols lie in the sections of its inputs.
  const qiv_section& section = *symbol.section;
  const bool is_placed = section.output_section != nullptr;
  const qiv_vma address = symbol.value + (is_placed ? qiv_output_address(section) : section.vma);
  write_record(out, symbol_record,
               name_field(is_placed ? section.output_section->name : section.name) +
                   class_digit(symbol) + name_field(symbol.name) + number_field(address));
  return true;
}

bool tekhex_write_object_contents(qiv_file& file) {
  HexWriter out{file, "\n"};
  tekhex_data_of(file).image.visit_spans([&](qiv_vma address, Bytes span) {
    std::string payload = number_field(address);
    append_hex(payload, span);
    write_record(out, data_record, payload);
  });
  for (const qiv_section& section : file.sections()) {
    write_record(out, symbol_record,
                 name_field(section.name) + range_item + number_field(section.vma) +
                     number_field(section.vma + section.size));
  }
  for (const qiv_symbol* symbol : file.output_symbols()) {
    if (!write_symbol(out, *symbol)) return false;
  }
  out.text(end_record);
  out.end_line();
  return out.flush();
}

constexpr qiv_target make_tekhex_target() {
  qiv_target target = with_plain_symbols(text_image_target("tekhex", qiv_flavour::tekhex));
  target._check_format.object = tekhex_object_p;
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
