/*
 * Opens the sections that the source asks for and turns attribute letters into section flags. The
 * letters are first summed up in a section_attributes, and apply_attributes then gives them to a
 * section that has no flags yet or compares them with those it has. Directives that only drop
 * something into a section of their own hold a SavedSubsection, which brings the source's current
 * section back when they return.
 */
#include "assembler/config/coff/section_directives.h"

#include <optional>

#include "assembler/directives/common_symbols.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/output_file.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol.h"
#include "object-library/core/file.h"
#include "object-library/core/symbol.h"
#include "object-library/core/target.h"

namespace kel {
namespace {

using namespace qiv;

constexpr qiv_section_flags default_flags = QIV_SECTION_LOAD | QIV_SECTION_DATA;

// The flags that a later ".section" may not change.
constexpr qiv_section_flags lasting_flags =
    QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_READONLY | QIV_SECTION_CODE |
    QIV_SECTION_DATA | QIV_SECTION_NEVER_LOAD | QIV_SECTION_COFF_SHARED | QIV_SECTION_COFF_NOREAD;

// What the letters of ".section" add up to. They act in order.
struct section_attributes {
  qiv_section_flags flags;
  std::optional<uint32_t> alignment_power;
  bool is_uninitialised = false;
  // Set by 'n' and never reset, so a 'd' or 'x' behind it doesn't make the section loadable again.
  // 'b' doesn't set it, so "bd" does end up with QIV_SECTION_LOAD.
  bool load_removed = false;
  // Remembers a 'w' for an 'x' that follows: "x" alone gives read-only code, "wx" and "xw" both
  // give writable code. A later 'r' cancels it.
  bool read_only_removed = false;

  void add_contents(qiv_section_flags kind, bool read_only) {
    flags.set(kind);
    if (!load_removed) flags.set(QIV_SECTION_LOAD);
    flags.set(QIV_SECTION_READONLY, read_only);
  }

  void apply(char letter) {
    switch (letter) {
      case 'a': break;
      case 'b':
        flags = flags.without(QIV_SECTION_LOAD) | QIV_SECTION_ALLOC;
        is_uninitialised = true;
        break;
      case 'd': add_contents(QIV_SECTION_DATA, false); break;
      case 'e': flags.set(QIV_SECTION_EXCLUDE); break;
      case 'n':
        flags = flags.without(QIV_SECTION_LOAD) | QIV_SECTION_NEVER_LOAD;
        load_removed = true;
        break;
      case 'r':
        read_only_removed = false;
        // 'r' keeps the kind that is already chosen: "xr" stays code, while "rx" starts as data
        // and has code added to it.
        add_contents(flags.has(QIV_SECTION_CODE) ? QIV_SECTION_CODE : QIV_SECTION_DATA, true);
        break;
      case 's': add_contents(QIV_SECTION_COFF_SHARED | QIV_SECTION_DATA, false); break;
      case 'w':
        flags.clear(QIV_SECTION_READONLY);
        read_only_removed = true;
        break;
      case 'x':
        add_contents(QIV_SECTION_CODE, !read_only_removed || flags.has(QIV_SECTION_READONLY));
        break;
      case 'y': flags.set(QIV_SECTION_COFF_NOREAD | QIV_SECTION_READONLY); break;
      case 'i':
      case 'l':
      case 'o': kel_warn("unsupported section attribute '%c'", letter); break;
      default:
        if (util::is_digit(letter)) {
          // The digit is a power of two, so '4' asks for 16 bytes, and the last digit given wins.
          alignment_power = letter - '0';
        } else {
          kel_warn("unknown section attribute '%c'", letter);
        }
    }
  }
};

// The cursor is behind the opening quote.
section_attributes read_attributes() {
  section_attributes attributes;
  while (!at_statement_end() && !accept_char('"')) attributes.apply(*input_position++);
  return attributes;
}

void apply_attributes(qiv_section& section, const section_attributes& attributes) {
  // These two take effect even when the section already exists, unlike the flags below.
  if (attributes.is_uninitialised) section_info_of(&section)->no_contents = true;
  if (attributes.alignment_power) section.alignment_power = *attributes.alignment_power;

  // Empty flags mean that the section is new. A later ".section" without letters is accepted
  // silently, but reopening a "dr" section with "d" differs in QIV_SECTION_READONLY, so it draws
  // the warning and changes no flag.
  if (section.flags.empty()) {
    qiv_section_flags flags = attributes.flags.empty() ? default_flags : attributes.flags;
    if (section.name.starts_with(".zem.linkonce")) flags.set(QIV_SECTION_LINK_ONCE);
    qiv_set_section_flags(section, flags);
  } else if (!attributes.flags.empty() && (section.flags ^ attributes.flags).has(lasting_flags)) {
    kel_warn("Ignoring changed section attributes for %s", section.name);
  }
}

void add_linker_directive(std::string_view text) {
  const SavedSubsection saved;
  qiv_section* section = subseg_open(".drectve", 0);
  if (section->flags.empty()) qiv_set_section_flags(*section, default_flags);
  frag_append_bytes(util::as_bytes(text));
}

symbol* coff_comm_alignment(int, symbol& sym, kel_value size) {
  // Without a comma the alignment is 0 and no linker option is written. If the operand can't be
  // parsed, the function returns before the symbol has been touched.
  const std::optional<unsigned> alignment = *input_position == ',' ? parse_align(false) : 0;
  if (!alignment) return nullptr;
  S_SET_VALUE(sym, size);
  S_SET_EXTERNAL(sym);
  S_SET_SEGMENT(sym, common_section);
  symbol_library_symbol(sym).flags.set(QIV_SYMBOL_OBJECT);
  if (*alignment != 0) {
    // For `buf` with alignment 4 this appends ` -aligncomm:"buf",4`. The leading space separates
    // it from the option before it, as they all run together in one section.
    add_linker_directive(util::format(" -aligncomm:\"%s\",%d", S_GET_NAME(sym), *alignment));
  }
  return &sym;
}

}  // namespace

void s_coff_section(int) {
  if (settings.mri_mode) return mri_mode_refused();

  const std::string_view name = expr_get_symbol_name();
  section_attributes attributes;
  kel_value subsection = 0;
  // Behind the comma comes either a quoted list of letters or a subsection number, not both.
  if (accept_comma()) {
    if (accept_char('"')) {
      attributes = read_attributes();
    } else {
      subsection = parse_absolute_value();
    }
  }

  qiv_section* section = subseg_get_section(name);
  if (section_is_normal(section) && !qiv_is_standard_section(section)) {
    subseg_set_rest(section, as_signed(subsection));
    apply_attributes(*section, attributes);
  } else {
    // The current section stays as it was, so what follows is still assembled there.
    kel_error("the section name `%s' is reserved", name);
  }
  require_end_of_statement();
}

void s_coff_bss(int) {
  // With operands the directive reserves space as ".lcomm" does; without them it switches to the
  // section.
  if (is_statement_end_next()) {
    subseg_set_rest(bss_section, 0);
  } else {
    s_lcomm(0);
  }
}

void s_coff_ident(int) {
  constexpr qiv_section_flags flags =
      QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_READONLY | QIV_SECTION_DATA;
  constexpr int bits_per_character = 8;
  const SavedSubsection saved;
  // The linker sorts the parts of a section by what follows the "$", so these strings land near
  // the end of ".rdata". The mask drops flags that the target doesn't support.
  qiv_set_section_flags(*subseg_open(".rdata$zzz", 0), flags & output_file->target->section_flags);
  s_ascii(bits_per_character + string_terminated);
}

void s_coff_comm(int) { common_symbol_worker(0, coff_comm_alignment); }

}  // namespace kel
