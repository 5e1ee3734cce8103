// ".file" and ".loc", with which a compiler describes its own source lines. The first use of either
// ends the automatic rows. After an error a directive stops where it is: what it has changed stays
// changed, but it announces no row.

#include <algorithm>
#include <cstring>
#include <optional>

#include "assembler/debug/dwarf_lines.h"
#include "assembler/debug/file_table.h"
#include "assembler/debug/line_rows.h"
#include "assembler/debug/line_views.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/source_directives.h"
#include "assembler/directives/statement_end.h"
#include "assembler/directives/symbol_names.h"
#include "assembler/expressions/big_number.h"
#include "assembler/expressions/lone_decimal.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "assembler/shortcuts.h"
#include "assembler/symbols/cloning.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {

namespace {

constexpr uint32_t largest_file_number = 178956937;

// The numbers of ".loc", a few on each of very many lines, are short decimals without a sign, each
// followed by a blank and the next number or word, or by the end of the statement. Those are read
// here in one short loop, as the parser reads them; any other text goes to the parser.
kel_value parse_loc_number() {
  if (plain_road(shortcut::loc_number)) return parse_absolute_value();
  char* const start = input_position + (*input_position == ' ' ? 1 : 0);
  char* end = start;
  kel_value value = 0;
  constexpr uint32_t radix = 10;
  for (uint32_t digit; (digit = static_cast<uint8_t>(*end) - uint32_t{'0'}) < radix; ++end) {
    value = value * radix + digit;
  }
  const auto length = static_cast<size_t>(end - start);
  if (length == 0 || length > max_safe_decimal_digits || (*start == '0' && length > 1)) {
    return parse_absolute_value();
  }
  if (ends_expression(*end)) {
    input_position = end;
    return value;
  }
  const bool next_stands_apart =
      *end == ' ' &&
      (util::is_digit(end[1]) || (util::is_letter(end[1]) && !i386_operator_words_active()));
  if (!next_stands_apart) return parse_absolute_value();
  input_position = end + 1;
  return value;
}

// What a ".loc" says of the location. What it leaves out stays as it was, but the discriminator,
// which each ".loc" sets. Either road reads its operands into this, and one step takes it.
struct loc_operands {
  uint32_t file = 0;
  uint32_t line = 0;
  std::optional<uint32_t> column;
  std::optional<bool> is_stmt;
  line_flags added_flags;  // never the bit of is_stmt
  std::optional<uint32_t> isa;
  uint32_t discriminator = 0;
  symbol* view = nullptr;  // none given
};

// A ".loc" as compilers write it: two or three short decimals and a few flag words, one blank
// apart, and nothing else. Nearly every ".loc" has that form, so it is read in one pass without
// the parser, which only reads; any other is read from its start by the general path.
struct plain_loc {
  loc_operands operands;
  char* end = nullptr;  // the end of the statement
};

// A decimal as `parse_loc_number` reads it without the parser; the end, or null for any other. A
// leading zero makes an octal number unless it stands alone, and a long one may not fit.
[[gnu::always_inline]] inline char* scan_short_decimal(char* start, uint32_t& value) {
  constexpr uint32_t radix = 10;
  uint32_t digit = static_cast<uint8_t>(*start) - uint32_t{'0'};
  if (digit >= radix) return nullptr;
  char* end = start + 1;
  value = digit;
  if (digit == 0) return util::is_digit(*end) ? nullptr : end;
  for (; (digit = static_cast<uint8_t>(*end) - uint32_t{'0'}) < radix; ++end) {
    value = value * radix + digit;
  }
  return static_cast<size_t>(end - start) <= max_safe_decimal_digits ? end : nullptr;
}

// Steps over `word` if it is next and stands apart from what follows.
bool accept_word(char*& at, std::string_view word) {
  if (std::strncmp(at, word.data(), word.size()) != 0) return false;
  const char next = at[word.size()];
  if (next != ' ' && !is_statement_end(next)) return false;
  at += word.size();
  return true;
}

// One flag word or "is_stmt 0|1", after its blank.
bool scan_plain_sub_directive(char*& at, plain_loc& loc) {
  if (accept_word(at, "is_stmt")) {
    if (*at != ' ' || (at[1] != '0' && at[1] != '1')) return false;
    if (at[2] != ' ' && !is_statement_end(at[2])) return false;
    loc.operands.is_stmt = at[1] == '1';
    at += 2;
    return true;
  }
  if (accept_word(at, "prologue_end")) {
    loc.operands.added_flags |= LINE_PROLOGUE_END;
  } else if (accept_word(at, "epilogue_begin")) {
    loc.operands.added_flags |= LINE_EPILOGUE_BEGIN;
  } else if (accept_word(at, "basic_block")) {
    loc.operands.added_flags |= LINE_BASIC_BLOCK;
  } else {
    return false;
  }
  return true;
}

bool scan_plain_loc(char* at, plain_loc& loc) {
  if (plain_road(shortcut::plain_loc)) return false;
  if (*at == ' ') ++at;
  at = scan_short_decimal(at, loc.operands.file);
  if (at == nullptr || *at != ' ') return false;
  at = scan_short_decimal(at + 1, loc.operands.line);
  if (at == nullptr) return false;
  if (*at == ' ' && util::is_digit(at[1])) {
    uint32_t column = 0;
    at = scan_short_decimal(at + 1, column);
    if (at == nullptr) return false;
    loc.operands.column = column;
  }
  // Where the words of Intel syntax are operators, a word after a number may be one.
  if (*at == ' ' && i386_operator_words_active()) return false;
  while (*at == ' ') {
    ++at;
    if (!scan_plain_sub_directive(at, loc)) return false;
  }
  loc.end = at;
  return is_statement_end(*at);
}

// File 0 exists only from version 5 on, so its use asks for that version.
bool accept_file_number(kel_value number) {
  if (as_signed(number) < 0) {
    kel_error("file number less than one");
    return false;
  }
  if (number == 0) settings.dwarf_version = std::max(settings.dwarf_version, dwarf_version_5);
  return true;
}

// The digest is kept in the order it is written, most significant byte first, as consumers that
// check it compare it with the digest of the file's bytes. A shorter number is zero-extended.
std::optional<md5_digest> parse_md5() {
  constexpr std::string_view keyword = "md5";
  if (std::strncmp(input_position, keyword.data(), keyword.size()) != 0) return std::nullopt;
  input_position += keyword.size();
  skip_blank();

  const expression value = parse_expression();
  if (!is_big_integer(value)) {
    kel_error("md5 value too small or not a constant");
    return std::nullopt;
  }
  md5_digest digest{};
  const size_t digits = std::min<size_t>(value.add_number, digest.size() / sizeof(LITTLENUM));
  for (size_t i = 0; i < digits; ++i) {
    util::store_little_endian(&digest[i * sizeof(LITTLENUM)], sizeof(LITTLENUM), big_number[i]);
  }
  std::reverse(digest.begin(), digest.end());
  return digest;
}

// ["directory"] "name" [md5 NUMBER]. The optional operands came with version 5.
std::optional<file_description> parse_file_description() {
  const std::optional<std::string_view> first = copy_nul_free_string();
  if (!first) return std::nullopt;
  file_description file;
  file.name = *first;
  if (settings.dwarf_version < dwarf_version_5) return file;

  skip_blank();
  if (*input_position == '"') {
    const std::optional<std::string_view> second = copy_nul_free_string();
    if (!second) return std::nullopt;
    file.directory = first;
    file.name = *second;
    skip_blank();
  }
  file.md5 = parse_md5();
  return file;
}

void list_source_line(const file_slot& file, uint32_t line) {
  if (file.directory == 0) {
    listing_high_level_file(file.name);
  } else {
    listing_high_level_file(join_path(directory_table()[file.directory], file.name));
  }
  listing_high_level_line(line);
}

bool parse_is_stmt(loc_operands& loc) {
  const kel_value value = parse_loc_number();
  if (value > 1) {
    kel_error("is_stmt value not 0 or 1");
    return false;
  }
  loc.is_stmt = value == 1;
  return true;
}

std::optional<uint32_t> parse_count(util::FormatText if_negative) {
  const kel_value value = parse_absolute_value();
  if (as_signed(value) < 0) {
    kel_error(if_negative);
    return std::nullopt;
  }
  return value;
}

symbol* parse_numeric_view() {
  const bool forced = *input_position == '-';
  if (parse_absolute_value() == 0) return forced ? &forced_reset_view() : &zero_view();
  kel_error("numeric view can only be asserted to zero");
  return nullptr;
}

symbol* parse_symbolic_view() {
  const std::optional<std::string_view> name = read_symbol_name();
  if (!name) return nullptr;
  symbol* view = &symbol_find_or_create(*name);
  if (S_IS_DEFINED(*view) || symbol_is_equated(*view)) {
    if (S_IS_VOLATILE(*view)) {
      view = &symbol_clone(*view, true);
    } else if (!S_IS_REDEFINABLE(*view)) {
      kel_error("symbol `%s' is already defined", *name);
      return nullptr;
    }
  }
  S_SET_SEGMENT(*view, undefined_section);
  S_SET_VALUE(*view, 0);
  symbol_set_frag(*view, &zero_address_frag);
  return view;
}

bool parse_view(loc_operands& loc) {
  skip_blank();
  const bool is_numeric = util::is_digit(*input_position) || *input_position == '-';
  symbol* view = is_numeric ? parse_numeric_view() : parse_symbolic_view();
  if (view != nullptr) loc.view = view;
  return view != nullptr;
}

bool parse_sub_directive(loc_operands& loc) {
  const std::string_view name = expr_get_symbol_name();
  if (name == "is_stmt") return parse_is_stmt(loc);
  if (name == "view") return parse_view(loc);
  if (name == "isa") {
    const std::optional<uint32_t> count = parse_count("isa number less than zero");
    if (count) loc.isa = count;
    return count.has_value();
  }
  if (name == "discriminator") {
    const std::optional<uint32_t> count = parse_count("discriminator less than zero");
    if (count) loc.discriminator = *count;
    return count.has_value();
  }

  if (name == "basic_block") {
    loc.added_flags |= LINE_BASIC_BLOCK;
  } else if (name == "prologue_end") {
    loc.added_flags |= LINE_PROLOGUE_END;
  } else if (name == "epilogue_begin") {
    loc.added_flags |= LINE_EPILOGUE_BEGIN;
  } else {
    kel_error("unknown .loc sub-directive `%s'", name);
    return false;
  }
  return true;
}

// Makes what a ".loc" read the current location and lists its source line, whichever road read
// it. One that stopped at an error keeps what it read before, but announces no row.
[[gnu::always_inline]] inline void take_location(const loc_operands& loc, const file_slot& file,
                                                 bool is_complete) {
  line_location& location = current_line_location();
  location.file = loc.file;
  location.line = loc.line;
  location.discriminator = loc.discriminator;
  if (!settings.listing_options.empty()) list_source_line(file, loc.line);
  if (loc.column) location.column = *loc.column;
  if (loc.is_stmt) location.flags.set(LINE_IS_STMT, *loc.is_stmt);
  location.flags |= loc.added_flags;
  if (loc.isa) location.isa = *loc.isa;
  if (loc.view != nullptr) location.view = loc.view;
  if (is_complete) line_location_announce();
}

// Any ".loc", read with the parser, which stops at the first error.
void read_loc() {
  const kel_value number = parse_loc_number();
  skip_blank();
  const kel_value line = parse_loc_number();
  if (!accept_file_number(number)) return;
  const file_slot* file = file_table_find(number);
  if (file == nullptr) return kel_error("unassigned file number %ld", number);

  loc_operands loc{.file = number, .line = line};
  skip_blank();
  if (util::is_digit(*input_position)) loc.column = parse_loc_number();
  skip_blank();
  while (util::is_letter(*input_position)) {
    if (!parse_sub_directive(loc)) return take_location(loc, *file, false);
    accept_char('"');
    skip_blank();
  }
  require_end_of_statement();
  take_location(loc, *file, true);
}

}  // namespace

std::optional<std::string_view> dwarf2_directive_filename() {
  skip_blank();
  if (*input_position == '"') {
    s_file(0);
    return std::nullopt;
  }

  const kel_value number = parse_absolute_value();
  if (!accept_file_number(number)) {
    skip_rest_of_statement();
    return std::nullopt;
  }
  const std::optional<file_description> file = parse_file_description();
  if (!file) return std::nullopt;
  require_end_of_statement();
  stop_automatic_rows();

  if (number > largest_file_number) {
    kel_error("file number %lu is too big", number);
    return std::nullopt;
  }
  if (!file_table_declare(number, *file)) return std::nullopt;
  return file->name;
}

void dwarf2_directive_file(int) { dwarf2_directive_filename(); }

// .loc FILE LINE [COLUMN] [sub-directives]
void dwarf2_directive_loc(int) {
  line_location_flush();
  plain_loc plain;
  // A file number that names no file is left to the general path, which reports it. A file 0
  // that is found was declared by a ".file 0", which asked for the version that has it.
  const file_slot* const file =
      scan_plain_loc(input_position, plain) ? file_table_find(plain.operands.file) : nullptr;
  if (file == nullptr) return read_loc();
  input_position = plain.end;
  take_location(plain.operands, *file, true);
}

// This target gives labels no rows of their own, so the value is only checked.
void dwarf2_directive_loc_mark_labels(int) {
  if (parse_absolute_value() > 1) {
    kel_error("expected 0 or 1");
    skip_rest_of_statement();
  }
  require_end_of_statement();
}

}  // namespace kel
