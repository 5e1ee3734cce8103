// Symbol tables as a client asks for them, and the letters by which a listing describes a symbol.

#include "object-library/core/symbol.h"

#include <cstring>

#include "object-library/core/file_settings.h"
#include "object-library/core/target.h"
#include "utility-library/characters.h"

namespace qiv {
namespace {

struct FlagLetter {
  qiv_symbol_flags flags;
  char letter;
};

// The letter of the first choice whose flags are all set.
char first_letter(qiv_symbol_flags flags, std::initializer_list<FlagLetter> choices,
                  char otherwise = ' ') {
  for (const FlagLetter& choice : choices) {
    if (flags.has_all(choice.flags)) return choice.letter;
  }
  return otherwise;
}

// ".idata" stands for ".idata$5", ".idata.x" and ".idata2" as well.
bool is_named(std::string_view name, std::string_view stem) {
  if (!name.starts_with(stem)) return false;
  name.remove_prefix(stem.size());
  return name.empty() || name[0] == '.' || name[0] == '$' || util::is_digit(name[0]);
}

char section_letter(const qiv_section& section) {
  if (qiv_is_absolute(&section)) return 'a';
  if (is_named(section.name, ".drectve") || is_named(section.name, ".idata")) return 'i';
  if (is_named(section.name, ".edata")) return 'e';
  if (is_named(section.name, ".pdata")) return 'p';

  const bool read_only = section.flags.has(QIV_SECTION_READONLY);
  const bool small = section.flags.has(QIV_SECTION_SMALL_DATA);
  if (section.flags.has(QIV_SECTION_CODE)) return 't';
  if (section.flags.has(QIV_SECTION_DATA)) return read_only ? 'r' : small ? 'g' : 'd';
  if (!section.flags.has(QIV_SECTION_HAS_CONTENTS)) return small ? 's' : 'b';
  if (section.flags.has(QIV_SECTION_DEBUGGING)) return 'N';
  return read_only ? 'n' : '?';
}

std::optional<std::vector<qiv_symbol*>> read_table(qiv_file& file, bool dynamic) {
  const qiv_target& target = *file.target;
  const qiv_count size =
      (dynamic ? target._get_dynamic_symtab_upper_bound : target._get_symtab_upper_bound)(file);
  if (size < 0) return std::nullopt;
  if (static_cast<uint64_t>(size) >= qiv_allocation_limit) return fail(qiv_error::no_memory);

  std::vector<qiv_symbol*> symbols(static_cast<size_t>(size) / sizeof(qiv_symbol*));
  if (symbols.empty()) return symbols;
  const qiv_count count =
      (dynamic ? target._canonicalize_dynamic_symtab : target._canonicalize_symtab)(file, symbols);
  if (count < 0) return std::nullopt;
  symbols.resize(static_cast<size_t>(count));
  return symbols;
}

}  // namespace

qiv_symbol* qiv_make_empty_symbol(qiv_file& file) { return file.target->_make_empty_symbol(file); }

qiv_vma qiv_symbol_address(const qiv_symbol& symbol) {
  return symbol.value + (symbol.section != nullptr ? symbol.section->vma : 0);
}

std::optional<std::vector<qiv_symbol*>> qiv_read_symbols(qiv_file& file) {
  if (file.format != qiv_format::object) return fail(qiv_error::invalid_operation);
  return read_table(file, false);
}

bool qiv_set_symtab(qiv_file& file, qiv_symbol_table symbols) {
  if (file.format != qiv_format::object || file.readable())
    return fail(qiv_error::invalid_operation);
  file.out_symbols = symbols.data();
  file.symbol_count = static_cast<uint32_t>(symbols.size());
  return true;
}

bool qiv_is_local_label(const qiv_file& file, const qiv_symbol& symbol) {
  constexpr auto never_local =
      QIV_SYMBOL_GLOBAL | QIV_SYMBOL_WEAK | QIV_SYMBOL_SECTION | QIV_SYMBOL_FILE;
  return !symbol.flags.has(never_local) && file.target->_is_local_label_name(file, symbol.name);
}

char qiv_decode_symclass(const qiv_symbol& symbol) {
  constexpr auto weak_object = QIV_SYMBOL_WEAK | QIV_SYMBOL_OBJECT;
  const qiv_section* section = symbol.section;
  if (qiv_is_common(section)) return section->flags.has(QIV_SECTION_SMALL_DATA) ? 'c' : 'C';
  if (qiv_is_undefined(section)) {
    return first_letter(symbol.flags, {{weak_object, 'v'}, {QIV_SYMBOL_WEAK, 'w'}}, 'U');
  }
  if (qiv_is_indirect(section)) return 'I';

  char otherwise = '?';
  if (section != nullptr && symbol.flags.has(QIV_SYMBOL_LOCAL | QIV_SYMBOL_GLOBAL)) {
    otherwise = section_letter(*section);
    if (symbol.flags.has(QIV_SYMBOL_GLOBAL)) otherwise = util::to_upper(otherwise);
  }
  return first_letter(symbol.flags,
                      {{QIV_SYMBOL_ALWAYS_RELOCATED, 'i'},
                       {weak_object, 'V'},
                       {QIV_SYMBOL_WEAK, 'W'},
                       {QIV_SYMBOL_UNIQUE, 'u'},
                       {QIV_SYMBOL_EMX_LOWER_E, 'e'},
                       {QIV_SYMBOL_EMX_UPPER_E, 'E'},
                       {QIV_SYMBOL_EMX_X, 'X'}},
                      otherwise);
}

bool qiv_is_undefined_symclass(char letter) {
  return letter == 'U' || letter == 'w' || letter == 'v';
}

qiv_symbol_information qiv_symbol_info(const qiv_symbol& symbol) {
  const char letter = qiv_decode_symclass(symbol);
  return {.value = qiv_is_undefined_symclass(letter) ? 0 : qiv_symbol_address(symbol),
          .class_letter = letter,
          .name = symbol.name};
}

void qiv_print_symbol_vandf(const qiv_file& file, std::FILE* stream, const qiv_symbol& symbol) {
  const auto column = [&](std::initializer_list<FlagLetter> choices) {
    return first_letter(symbol.flags, choices);
  };
  qiv_fprintf_vma(file, stream, qiv_symbol_address(symbol));
  util::print(
      stream, " %c%c%c%c%c%c%c",
      column({{QIV_SYMBOL_LOCAL | QIV_SYMBOL_GLOBAL, '!'},
              {QIV_SYMBOL_LOCAL, 'l'},
              {QIV_SYMBOL_GLOBAL, 'g'},
              {QIV_SYMBOL_UNIQUE, 'u'}}),
      column({{QIV_SYMBOL_EMX_LOWER_E, 'e'},
              {QIV_SYMBOL_EMX_UPPER_E, 'E'},
              {QIV_SYMBOL_EMX_X, 'X'},
              {QIV_SYMBOL_WEAK, 'w'}}),
      column({{QIV_SYMBOL_CONSTRUCTOR, 'C'}}), column({{QIV_SYMBOL_WARNING, 'W'}}),
      column({{QIV_SYMBOL_INDIRECT, 'I'}, {QIV_SYMBOL_ALWAYS_RELOCATED, 'i'}}),
      column({{QIV_SYMBOL_DEBUGGING, 'd'}, {QIV_SYMBOL_DYNAMIC, 'D'}}),
      column({{QIV_SYMBOL_FUNCTION, 'F'}, {QIV_SYMBOL_FILE, 'f'}, {QIV_SYMBOL_OBJECT, 'O'}}));
}

qiv_symbol* _qiv_generic_make_empty_symbol(qiv_file& file) {
  return qiv_new<qiv_symbol>(file, &file);
}

bool _qiv_generic_is_local_label_name(const qiv_file& file, std::string_view name) {
  return name.starts_with(file.target->symbol_leading_char == '_' ? 'L' : '.');
}

// A generic minisymbol is the pointer to the symbol.
std::optional<qiv_minisymbols> _qiv_generic_read_minisymbols(qiv_file& file, bool dynamic) {
  const auto symbols = read_table(file, dynamic);
  if (!symbols) return fail(qiv_error::no_symbols);
  const auto* first = reinterpret_cast<const uint8_t*>(symbols->data());
  return qiv_minisymbols{{first, first + symbols->size() * sizeof(qiv_symbol*)},
                         sizeof(qiv_symbol*)};
}

qiv_symbol* _qiv_generic_minisymbol_to_symbol(qiv_file&, bool, Bytes minisymbol, qiv_symbol&) {
  qiv_symbol* symbol = nullptr;
  if (minisymbol.size() != sizeof(qiv_symbol*)) return fail(qiv_error::bad_value);
  std::memcpy(&symbol, minisymbol.data(), minisymbol.size());
  return symbol;
}

}  // namespace qiv
