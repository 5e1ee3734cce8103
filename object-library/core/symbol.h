// Symbols, as every format presents them. A format may keep a larger record that derives from
// `qiv_symbol`, so symbols are made only by `qiv_make_empty_symbol`.

#pragma once

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "object-library/core/types.h"
#include "utility-library/flag_set.h"

namespace qiv {

using qiv_symbol_flags = util::FlagSet<qiv_symbol>;

inline constexpr qiv_symbol_flags QIV_SYMBOL_LOCAL{0x1};
inline constexpr qiv_symbol_flags QIV_SYMBOL_GLOBAL{0x2};
inline constexpr qiv_symbol_flags QIV_SYMBOL_DEBUGGING{0x4};
inline constexpr qiv_symbol_flags QIV_SYMBOL_FUNCTION{0x8};
inline constexpr qiv_symbol_flags QIV_SYMBOL_KEEP{0x20};  // stays in the output
inline constexpr qiv_symbol_flags QIV_SYMBOL_WEAK{0x80};
inline constexpr qiv_symbol_flags QIV_SYMBOL_SECTION{0x100};
inline constexpr qiv_symbol_flags QIV_SYMBOL_OLD_COMMON{0x200};     // was common before the link
inline constexpr qiv_symbol_flags QIV_SYMBOL_KEEP_POSITION{0x400};  // is not sorted to the end
inline constexpr qiv_symbol_flags QIV_SYMBOL_CONSTRUCTOR{0x800};
inline constexpr qiv_symbol_flags QIV_SYMBOL_WARNING{0x1000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_INDIRECT{0x2000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_FILE{0x4000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_DYNAMIC{0x8000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_OBJECT{0x10000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_DEBUG_RELOCATED{0x20000};  // its value is an address
inline constexpr qiv_symbol_flags QIV_SYMBOL_SYNTHETIC{0x200000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_ALWAYS_RELOCATED{0x400000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_UNIQUE{0x800000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_SECTION_USED{0x1000000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_EMX_X{0x10000000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_EMX_LOWER_E{0x20000000};
inline constexpr qiv_symbol_flags QIV_SYMBOL_EMX_UPPER_E{0x40000000};

struct qiv_symbol {
  qiv_file* owner = nullptr;
  std::string_view name;  // not copied
  qiv_vma value = 0;      // relative to the section
  qiv_symbol_flags flags;
  qiv_section* section = nullptr;

  // Free for the client: a linker keeps its hash entry here, a writer the symbol's output index.
  void* client_data = nullptr;
  uint32_t client_index = 0;
};

// What a symbol listing shows.
struct qiv_symbol_information {
  qiv_vma value = 0;
  char class_letter = '?';
  std::string_view name;

  // For a stab, whose class letter is '-'.
  uint8_t stab_type = 0;
  uint8_t stab_other = 0;
  uint16_t stab_description = 0;
  std::string_view stab_name;
};

enum class qiv_print_style { name, more, all };

// A place in a source file. A part that is not known is empty or 0.
struct qiv_source_position {
  std::string_view file_name;
  std::string_view function_name;
  uint32_t line = 0;
  uint32_t discriminator = 0;
};

// A file's symbols in the most compact form that its format has, all elements of one size.
struct qiv_minisymbols {
  std::vector<uint8_t> elements;
  size_t element_size = 0;

  size_t count() const { return element_size == 0 ? 0 : elements.size() / element_size; }
  Bytes operator[](size_t i) const {
    return Bytes{elements}.subspan(i * element_size, element_size);
  }
};

qiv_symbol* qiv_make_empty_symbol(qiv_file& file);

// The symbol's value plus the address of its section.
qiv_vma qiv_symbol_address(const qiv_symbol& symbol);

// The whole symbol table of a file that was read.
std::optional<std::vector<qiv_symbol*>> qiv_read_symbols(qiv_file& file);

// Gives an output its symbols. The vector is not copied.
bool qiv_set_symtab(qiv_file& file, qiv_symbol_table symbols);

// Whether the symbol is one of a compiler's own labels.
bool qiv_is_local_label(const qiv_file& file, const qiv_symbol& symbol);

// The letter that a listing gives the symbol: 'T', 'd', 'U' and so on.
char qiv_decode_symclass(const qiv_symbol& symbol);
bool qiv_is_undefined_symclass(char letter);
qiv_symbol_information qiv_symbol_info(const qiv_symbol& symbol);

// Prints the symbol's address and seven letters for its flags.
void qiv_print_symbol_vandf(const qiv_file& file, std::FILE* stream, const qiv_symbol& symbol);

// Slots for formats that need nothing of their own.
qiv_symbol* _qiv_generic_make_empty_symbol(qiv_file& file);
bool _qiv_generic_is_local_label_name(const qiv_file& file, std::string_view name);
std::optional<qiv_minisymbols> _qiv_generic_read_minisymbols(qiv_file& file, bool dynamic);
qiv_symbol* _qiv_generic_minisymbol_to_symbol(qiv_file& file, bool dynamic, Bytes minisymbol,
                                              qiv_symbol& scratch);

}  // namespace qiv
