#include "assembler/writer/fixup_resolution.h"

#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/messages/value_range.h"
#include "assembler/symbols/resolution.h"
#include "assembler/symbols/section_symbols.h"
#include "assembler/symbols/symbol_table.h"
#include "assembler/target_hooks.h"
#include "assembler/writer/output_symbols.h"
#include "utility-library/linked_range.h"

namespace kel {
namespace {

using qiv::qiv_section;

// Resolving a symbol that is resolved already would only read the value it keeps.
void settle(symbol& sym) {
  if (!symbol_is_resolved(sym)) resolve_symbol_value(sym);
}

// A local label is never an equate, nor a section's symbol.
bool is_equated_reloc(const symbol& sym) {
  return !symbol_is_mini(sym) && symbol_is_equated_reloc(sym);
}

bool is_section_symbol(const symbol& sym) {
  return !symbol_is_mini(sym) && symbol_is_section_symbol(sym);
}

void follow_equates(fixup& fix) {
  while (is_equated_reloc(*fix.add_symbol) || S_IS_WEAKREFR(*fix.add_symbol)) {
    const expression& value = symbol_value_expression(*fix.add_symbol);
    if (value.add_symbol == fix.add_symbol) return;
    fix.offset += value.add_number;
    fix.add_symbol = value.add_symbol;
  }
}

// The linker may discard, merge or copy some sections, and can then follow only a symbol's name.
[[gnu::always_inline]] inline bool must_name_its_symbol(const fixup& fix,
                                                        const qiv_section& section) {
  const symbol& sym = *fix.add_symbol;
  const qiv_section* home = S_GET_SEGMENT(sym);
  kel_check(home != nullptr);
  if (!section_is_normal(home)) return true;
  if (home != &section && home->flags.has(qiv::QIV_SECTION_LINK_ONCE) && !S_IS_LOCAL(sym)) {
    return true;
  }
  if (home->flags.has(qiv::QIV_SECTION_MERGE) &&
      (fix.offset != 0 || fix.subtract_symbol != nullptr)) {
    return true;
  }
  return home->flags.has(qiv::QIV_SECTION_THREAD_LOCAL);
}

// Neighbouring fixups mostly point into one section, so the last section symbol is kept at hand,
// with its value once that is asked.
class SectionSymbols {
 public:
  symbol& of(qiv_section* section) {
    if (section != section_) {
      section_ = section;
      symbol_ = &section_symbol(section);
      has_value_ = false;
    }
    return *symbol_;
  }

  kel_value value_of(qiv_section* section) {
    symbol& sym = of(section);
    if (!has_value_) value_ = S_GET_VALUE(sym);
    has_value_ = true;
    return value_;
  }

 private:
  qiv_section* section_ = nullptr;
  symbol* symbol_ = nullptr;
  kel_value value_ = 0;
  bool has_value_ = false;
};

// Two labels of one section, which the folding of the difference takes out again.
bool is_label_difference(const fixup& fix) {
  const symbol* subtracted = fix.subtract_symbol;
  return subtracted != nullptr && symbol_is_mini(*fix.add_symbol) && symbol_is_mini(*subtracted) &&
         S_GET_SEGMENT(*fix.add_symbol) == S_GET_SEGMENT(*subtracted);
}

// A local label is never an equate, a weak reference, a common block of its own or a section's
// symbol, so of the general steps only the questions of its section are left.
void adjust_label_difference(fixup& fix, const qiv_section& section,
                             SectionSymbols& section_symbols) {
  symbol& sym = *fix.add_symbol;
  if (S_FORCE_RELOC(sym, true) || !i386_fix_adjustable(fix) || must_name_its_symbol(fix, section)) {
    return;
  }
  qiv_section* home = S_GET_SEGMENT(sym);
  if (section_symbols.value_of(home) == 0) return;
  fix.offset += S_GET_VALUE(sym);
  fix.add_symbol = &section_symbols.of(home);
}

void adjust_symbol(fixup& fix, const qiv_section& section, SectionSymbols& section_symbols) {
  settle(*fix.add_symbol);
  if (fix.subtract_symbol != nullptr) settle(*fix.subtract_symbol);
  if (is_label_difference(fix)) return adjust_label_difference(fix, section, section_symbols);
  follow_equates(fix);

  symbol& sym = *fix.add_symbol;
  if (symbol_is_mri_common(sym)) {
    fix.offset += S_GET_VALUE(sym);
    fix.add_symbol = symbol_value_expression(sym).add_symbol;
    return;
  }
  if (S_FORCE_RELOC(sym, true) || !i386_fix_adjustable(fix)) return;
  if (is_section_symbol(sym)) {
    symbol_mark_reloc_use(sym);
  } else if (!must_name_its_symbol(fix, section)) {
    // A difference of labels gives the same value with the label kept when the section's symbol
    // stands for the section's start, and then the writer folds it without looking up the symbol.
    qiv_section* home = S_GET_SEGMENT(sym);
    if (is_label_difference(fix) && section_symbols.value_of(home) == 0) return;
    fix.offset += S_GET_VALUE(sym);
    fix.add_symbol = &section_symbols.of(home);
  }
}

// The codes that ask the linker for an entry in a table, or for the table's own address.
bool is_got_pc_relative(qiv::qiv_reloc_code code) {
  return code == qiv::QIV_RELOC_X86_64_GOTPCREL || code == qiv::QIV_RELOC_X86_64_GOTPCRELX ||
         code == qiv::QIV_RELOC_X86_64_REX_GOTPCRELX;
}

bool stays_for_local_symbol(qiv::qiv_reloc_code code) {
  return code == qiv::QIV_RELOC_386_PLT32 || code == qiv::QIV_RELOC_386_GOTPC ||
         is_got_pc_relative(code);
}

bool stays_for_absolute_symbol(qiv::qiv_reloc_code code) {
  return code == qiv::QIV_RELOC_386_GOT32 || code == qiv::QIV_RELOC_386_GOT32X ||
         is_got_pc_relative(code);
}

// Whether it must become a relocation even if its value is known.
bool fixup_force_reloc(const fixup& fix) {
  if (fix.code == qiv::QIV_RELOC_VTABLE_INHERIT || fix.code == qiv::QIV_RELOC_VTABLE_ENTRY) {
    return true;
  }
  return fix.add_symbol != nullptr &&
         S_FORCE_RELOC(*fix.add_symbol, fix.subtract_symbol == nullptr);
}

// Works out the value of one fixup's field.
class FixupResolver {
 public:
  FixupResolver(fixup& fix, qiv_section& section) : fix_(fix), section_(section) {}

  void resolve() {
    if (is_settled_label_difference()) return fold_label_difference();
    i386_validate_fix(fix_);
    value_ = fix_.offset;
    if (fix_.add_symbol != nullptr) add_section_ = S_GET_SEGMENT(*fix_.add_symbol);
    if (fix_.subtract_symbol != nullptr) fold_subtract_symbol();
    if (fix_.add_symbol != nullptr) fold_add_symbol();
    if (fix_.pc_relative) {
      value_ -= md_pcrel_base(fix_);
      if (!fix_.done && fix_.add_symbol == nullptr) fix_.add_symbol = &absolute_origin();
    }
    if (!fix_.done) md_apply_fixup(fix_, value_, &section_);
    if (!fix_.done) keep_symbols();
    check_overflow();
  }

 private:
  static kel_value take(symbol*& operand) { return S_GET_VALUE(*std::exchange(operand, nullptr)); }

  // What the general steps do with the difference of two resolved labels of one normal section,
  // without their questions: such labels are neither forced nor the offset table's symbol.
  bool is_settled_label_difference() const {
    if (fix_.subtract_symbol == nullptr || fix_.add_symbol == nullptr || fix_.pc_relative ||
        !is_label_difference(fix_)) {
      return false;
    }
    const symbol& added = *fix_.add_symbol;
    const symbol& subtracted = *fix_.subtract_symbol;
    return symbol_is_resolved(added) && symbol_is_resolved(subtracted) &&
           section_is_normal(S_GET_SEGMENT(added)) && !S_FORCE_RELOC(added, false) &&
           !S_FORCE_RELOC(subtracted, false);
  }

  void fold_label_difference() {
    value_ = fix_.offset + take(fix_.add_symbol);
    fix_.offset = value_ -= take(fix_.subtract_symbol);
    md_apply_fixup(fix_, value_, &section_);
    check_overflow();
  }

  void fold_subtract_symbol() {
    settle(*fix_.subtract_symbol);
    const qiv_section* sub_section = S_GET_SEGMENT(*fix_.subtract_symbol);
    const bool is_known = !S_FORCE_RELOC(*fix_.subtract_symbol, false);

    if (is_known && sub_section == add_section_ && section_is_normal(add_section_) &&
        !S_FORCE_RELOC(*fix_.add_symbol, false)) {
      value_ += take(fix_.add_symbol);
      fix_.offset = value_ -= take(fix_.subtract_symbol);
    } else if (add_section_ == register_section) {
      report_register();
    } else if (is_known && sub_section == absolute_section) {
      fix_.offset = value_ -= take(fix_.subtract_symbol);
    } else if (is_known && sub_section == &section_) {
      // The distance from a label of this section is a known amount off that from the field.
      value_ -= take(fix_.subtract_symbol);
      if (!fix_.pc_relative) value_ += md_pcrel_base(fix_);
      fix_.pc_relative = true;
    } else if (fix_.code != qiv::QIV_RELOC_GPREL16 && fix_.code != qiv::QIV_RELOC_GPREL32) {
      report_difference(sub_section);
    }
  }

  void fold_add_symbol() {
    if (S_FORCE_RELOC(*fix_.add_symbol, false)) return;
    if (add_section_ == register_section) {
      if (fix_.subtract_symbol == nullptr) report_register();
    } else if (add_section_ == &section_) {
      if (!fix_.pc_relative || fixup_force_reloc(fix_) || stays_for_local_symbol(fix_.code)) return;
      fix_.offset = value_ += take(fix_.add_symbol);
      value_ -= md_pcrel_base(fix_);
      fix_.pc_relative = false;
    } else if (add_section_ == absolute_section) {
      if (fixup_force_reloc(fix_) || stays_for_absolute_symbol(fix_.code)) return;
      fix_.offset = value_ += take(fix_.add_symbol);
    }
  }

  void keep_symbols() {
    if (fix_.add_symbol == nullptr) fix_.add_symbol = &absolute_symbol;
    symbol_mark_reloc_use(*fix_.add_symbol);
    if (fix_.subtract_symbol != nullptr) symbol_mark_reloc_use(*fix_.subtract_symbol);
  }

  // The bits above the field must all be equal, and for a signed field equal to its top bit too.
  void check_overflow() const {
    if (fix_.no_overflow_check || fix_.size == 0 || fix_.size >= sizeof(kel_value)) return;
    const kel_value above = ~kel_value{0} << (8 * fix_.size - (fix_.is_signed ? 1 : 0));
    if ((value_ & above) == 0 || (value_ & above) == above) return;
    constexpr util::FormatText one = "value of %s too large for field of %d byte at %s";
    constexpr util::FormatText several = "value of %s too large for field of %d bytes at %s";
    const util::FormatText text = fix_.size == 1 ? one : several;
    kel_error_where(fix_.position(), text, format_decimal_value(value_), fix_.size,
                    format_decimal_value(fix_.address()));
  }

  void report_register() const {
    kel_error_where(fix_.position(), "register value used as expression");
  }

  void report_difference(const qiv_section* sub_section) const {
    if (sub_section == register_section) return report_register();
    kel_error_where(fix_.position(), "can't resolve `%s' {%s section} - `%s' {%s section}",
                    fix_.add_symbol != nullptr ? S_GET_NAME(*fix_.add_symbol) : "0",
                    add_section_->name, S_GET_NAME(*fix_.subtract_symbol), sub_section->name);
  }

  fixup& fix_;
  qiv_section& section_;
  const qiv_section* add_section_ = absolute_section;
  kel_value value_ = 0;
};

}  // namespace

void adjust_reloc_syms(qiv_section& section) {
  SectionSymbols section_symbols;
  for (fixup& fix : util::linked(section_info_of(&section)->fixups.first)) {
    if (!fix.done && fix.add_symbol != nullptr) adjust_symbol(fix, section, section_symbols);
  }
}

void section_apply_fixups(qiv_section& section) {
  for (fixup& fix : util::linked(section_info_of(&section)->fixups.first)) {
    FixupResolver{fix, section}.resolve();
  }
}

}  // namespace kel
