// The target's side of fixups: their codes, the values that PE wants in their fields, and the
// relocations of those that remain.

#include "assembler/config/x86/relocations.h"

#include <algorithm>
#include <array>
#include <optional>

#include "assembler/config/x86/target_state.h"
#include "assembler/expressions/expression_fixups.h"
#include "assembler/fragments/fixup.h"
#include "assembler/output_file.h"
#include "assembler/symbols/symbol.h"
#include "assembler/target_hooks.h"
#include "object-library/core/architecture.h"
#include "object-library/core/file.h"
#include "object-library/core/relocation.h"
#include "utility-library/bytes.h"

namespace kel::x86 {
namespace {

using enum qiv::qiv_reloc_code;
using qiv::qiv_reloc_code;

struct plain_codes {
  size_t size;
  qiv_reloc_code absolute;
  qiv_reloc_code pc_relative;
};

constexpr plain_codes plain_codes_by_size[] = {
    {4, QIV_RELOC_32, QIV_RELOC_32_PCREL},
    {2, QIV_RELOC_16, QIV_RELOC_16_PCREL},
    {1, QIV_RELOC_8, QIV_RELOC_8_PCREL},
    {8, QIV_RELOC_64, QIV_RELOC_64_PCREL},
};

std::optional<qiv_reloc_code> plain_code(size_t size, bool pc_relative) {
  for (const plain_codes& row : plain_codes_by_size) {
    if (row.size == size) return pc_relative ? row.pc_relative : row.absolute;
  }
  return std::nullopt;
}

// The row that has the code in either form, or null.
const plain_codes* find_plain_codes(qiv_reloc_code code) {
  if (code == QIV_RELOC_X86_64_32S) code = QIV_RELOC_32;
  for (const plain_codes& row : plain_codes_by_size) {
    if (row.absolute == code || row.pc_relative == code) return &row;
  }
  return nullptr;
}

qiv_reloc_code widen_to_64_bits(qiv_reloc_code code) {
  switch (code) {
    case QIV_RELOC_X86_64_GOTPC32: return QIV_RELOC_X86_64_GOTPC64;
    case QIV_RELOC_X86_64_GOTPCREL: return QIV_RELOC_X86_64_GOTPCREL64;
    case QIV_RELOC_X86_64_TPOFF32: return QIV_RELOC_X86_64_TPOFF64;
    case QIV_RELOC_X86_64_DTPOFF32: return QIV_RELOC_X86_64_DTPOFF64;
    default: return code;
  }
}

bool differs_in_sign(const qiv::reloc_howto& howto, field_sign sign) {
  using enum qiv::complain_overflow;
  return (howto.overflow_rule == as_signed && sign == field_sign::is_unsigned) ||
         (howto.overflow_rule == as_unsigned && sign == field_sign::is_signed);
}

qiv_reloc_code check_explicit_code(size_t size, bool pc_relative, field_sign sign,
                                   qiv_reloc_code code) {
  if (size == 8) {
    if (code == QIV_RELOC_X86_64_GOT32) return QIV_RELOC_X86_64_GOT64;
    if (code == QIV_RELOC_X86_64_GOTPLT64 || code == QIV_RELOC_X86_64_PLTOFF64) return code;
    code = widen_to_64_bits(code);
  }
  if (size == 4 && target.mode != code_mode::code64) sign = field_sign::either;

  const qiv::reloc_howto* howto = qiv::qiv_reloc_type_lookup(*output_file, code);
  if (howto == nullptr) {
    kel_error("unknown relocation (%u)", code);
  } else if (qiv::qiv_get_reloc_size(*howto) != size) {
    kel_error("%u-byte relocation cannot be applied to %u-byte field",
              qiv::qiv_get_reloc_size(*howto), size);
  } else if (pc_relative && !howto->pc_relative) {
    kel_error("non-pc-relative relocation for pc-relative field");
  } else if (differs_in_sign(*howto, sign)) {
    kel_error("relocated field and relocation type differ in signedness");
  } else {
    return code;
  }
  return QIV_RELOC_NONE;
}

// The codes that say more than the size of their field.
constexpr qiv_reloc_code special_codes[] = {
    QIV_RELOC_32_SECREL,
    QIV_RELOC_RVA,
    QIV_RELOC_386_GOT32,
    QIV_RELOC_386_PLT32,
    QIV_RELOC_386_GOTOFF,
    QIV_RELOC_386_GOTPC,
    QIV_RELOC_386_TLS_IE,
    QIV_RELOC_386_TLS_GOTIE,
    QIV_RELOC_386_TLS_LE,
    QIV_RELOC_386_TLS_GD,
    QIV_RELOC_386_TLS_LDM,
    QIV_RELOC_386_TLS_LDO_32,
    QIV_RELOC_386_TLS_IE_32,
    QIV_RELOC_386_TLS_LE_32,
    QIV_RELOC_386_TLS_GOTDESC,
    QIV_RELOC_386_TLS_DESC_CALL,
    QIV_RELOC_386_GOT32X,
    QIV_RELOC_X86_64_GOT32,
    QIV_RELOC_X86_64_PLT32,
    QIV_RELOC_X86_64_GOTPCREL,
    QIV_RELOC_X86_64_DTPOFF64,
    QIV_RELOC_X86_64_TPOFF64,
    QIV_RELOC_X86_64_TLSGD,
    QIV_RELOC_X86_64_TLSLD,
    QIV_RELOC_X86_64_DTPOFF32,
    QIV_RELOC_X86_64_GOTTPOFF,
    QIV_RELOC_X86_64_TPOFF32,
    QIV_RELOC_X86_64_GOTOFF64,
    QIV_RELOC_X86_64_GOTPC32,
    QIV_RELOC_X86_64_GOT64,
    QIV_RELOC_X86_64_GOTPCREL64,
    QIV_RELOC_X86_64_GOTPC64,
    QIV_RELOC_X86_64_GOTPLT64,
    QIV_RELOC_X86_64_PLTOFF64,
    QIV_RELOC_X86_64_GOTPC32_TLSDESC,
    QIV_RELOC_X86_64_TLSDESC_CALL,
    QIV_RELOC_X86_64_GOTPCRELX,
    QIV_RELOC_X86_64_REX_GOTPCRELX,
    QIV_RELOC_VTABLE_INHERIT,
    QIV_RELOC_VTABLE_ENTRY,
};

bool keeps_its_code(const fixup& fix) {
  if (fix.code == QIV_RELOC_X86_64_32S) return !fix.pc_relative;
  return find_plain_codes(fix.code) == nullptr &&
         std::find(std::begin(special_codes), std::end(special_codes), fix.code) !=
             std::end(special_codes);
}

qiv_reloc_code code_by_size(const fixup& fix) {
  const std::optional<qiv_reloc_code> code = plain_code(fix.size, fix.pc_relative);
  if (code && fix.size <= sizeof(kel_value)) return *code;
  if (fix.pc_relative) {
    kel_error_where(fix.position(), "can not do %d byte pc-relative relocation", fix.size);
    return QIV_RELOC_32_PCREL;
  }
  kel_error_where(fix.position(), "can not do %d byte relocation", fix.size);
  return QIV_RELOC_32;
}

qiv_reloc_code relocation_code(const fixup& fix) {
  const qiv_reloc_code code = keeps_its_code(fix) ? fix.code : code_by_size(fix);
  const bool is_plain_32 =
      code == QIV_RELOC_32 || code == QIV_RELOC_32_PCREL || code == QIV_RELOC_X86_64_32S;
  return is_plain_32 && fix.add_symbol == target.got_symbol ? QIV_RELOC_386_GOTPC : code;
}

// Neighbouring relocations mostly take turns between two codes (debugging information has words
// both of addresses and of offsets in sections), so the two descriptions found last are kept at
// hand. They are the output format's, and another format could describe the codes otherwise.
struct found_howto {
  const qiv::qiv_target* format = nullptr;
  qiv_reloc_code code = QIV_RELOC_NONE;
  const qiv::reloc_howto* howto = nullptr;
};
std::array<found_howto, 2> recent_howtos;  // the latest first

const qiv::reloc_howto* recent_howto(qiv_reloc_code code) {
  for (const found_howto& found : recent_howtos) {
    if (found.format == output_file->target && found.code == code) return found.howto;
  }
  return nullptr;
}

const qiv::reloc_howto* howto_for(const fixup& fix) {
  const qiv_reloc_code code = relocation_code(fix);
  if (const qiv::reloc_howto* howto = recent_howto(code)) return howto;
  const qiv::reloc_howto* howto = qiv::qiv_reloc_type_lookup(*output_file, code);
  if (howto != nullptr) {
    recent_howtos = {found_howto{output_file->target, code, howto}, recent_howtos[0]};
    return howto;
  }
  kel_error_where(fix.position(), "cannot represent relocation type %s",
                  qiv::qiv_get_reloc_code_name(code).value_or(""));
  howto = qiv::qiv_reloc_type_lookup(*output_file, QIV_RELOC_32);
  kel_check(howto != nullptr);
  return howto;
}

}  // namespace

qiv_reloc_code reloc_for_size(size_t size, bool pc_relative, field_sign sign,
                              qiv_reloc_code explicit_code) {
  if (explicit_code != QIV_RELOC_NONE) {
    return check_explicit_code(size, pc_relative, sign, explicit_code);
  }
  const std::optional<qiv_reloc_code> code = plain_code(size, pc_relative);
  if (pc_relative) {
    if (sign == field_sign::is_unsigned) kel_error("there are no unsigned pc-relative relocations");
    if (code) return *code;
    kel_error("cannot do %u byte pc-relative relocation", size);
    return QIV_RELOC_NONE;
  }
  const bool is_signed = sign == field_sign::is_signed;
  if (code && !is_signed) return *code;
  if (code == QIV_RELOC_32) return QIV_RELOC_X86_64_32S;
  kel_error("cannot do %s %u byte relocation", is_signed ? "signed" : "unsigned", size);
  return QIV_RELOC_NONE;
}

namespace {

// The code of a data field, when it is not the plain one of four bytes.
[[gnu::noinline]] qiv_reloc_code data_code(size_t size, qiv_reloc_code code) {
  const std::optional<qiv_reloc_code> plain = plain_code(size, false);
  const bool takes_plain_code =
      code == QIV_RELOC_NONE && plain && target.data_sign != field_sign::is_signed;
  return takes_plain_code ? *plain : reloc_for_size(size, false, target.data_sign, code);
}

}  // namespace
}  // namespace kel::x86

namespace kel {

uint32_t i386_address_bytes() {
  if ((qiv::qiv_get_mach(*output_file) & qiv::qiv_mach_x64_32) != 0) return sizeof(uint32_t);
  return qiv::qiv_arch_bits_per_address(*output_file) / 8;
}

void i386_data_fixup_new(frag* fragment, kel_value where, size_t size, expression& value,
                         qiv::qiv_reloc_code code) {
  // Most data asks for no code of its own, and gets the plain one for its size; the call for the
  // rest stands apart, so that this case saves no registers.
  if (code == qiv::QIV_RELOC_NONE && size == sizeof(uint32_t) &&
      x86::target.data_sign != x86::field_sign::is_signed) {
    code = qiv::QIV_RELOC_32;
  } else {
    code = x86::data_code(size, code);
  }
  if (value.op == x86::section_relative_op) {
    value.op = expr_op::symbol;
    code = qiv::QIV_RELOC_32_SECREL;
  }
  fixup_new_expr(fragment, where, size, value, false, code);
}

void i386_validate_fix(fixup& fix) {
  if (fix.subtract_symbol == nullptr || fix.subtract_symbol != x86::target.got_symbol) return;
  fix.subtract_symbol = nullptr;
  if (fix.code == qiv::QIV_RELOC_32_PCREL) {
    kel_error_where(fix.position(),
                    "a pc-relative field cannot count from the global offset table");
  } else {
    fix.code = qiv::QIV_RELOC_386_GOTOFF;
  }
}

kel_value md_pcrel_base(const fixup& fix) { return fix.address() + fix.size; }

void md_apply_fixup(fixup& fix, kel_value& value, qiv::qiv_section* section) {
  const bool is_weak = fix.add_symbol != nullptr && S_IS_WEAK(*fix.add_symbol);
  const x86::plain_codes* codes = fix.pc_relative ? x86::find_plain_codes(fix.code) : nullptr;
  if (codes != nullptr) fix.code = codes->pc_relative;

  // PE wants the bare addend in a pc-relative field. The core has subtracted the address behind it.
  if (codes != nullptr && fix.add_symbol != nullptr &&
      (is_weak || S_GET_SEGMENT(*fix.add_symbol) != section)) {
    value += md_pcrel_base(fix);
  }

  fix.done = fix.add_symbol == nullptr;
  if (is_weak) fix.add_number = value;
  const kel_value stored = is_weak ? 0 : value;
  if (fix.size == sizeof stored) {
    util::store_little_endian(fix.field(), sizeof stored, stored);
    return;
  }
  number_to_chars_littleendian(fix.field(), stored, fix.size);
  if (fix.size > sizeof stored && as_signed(stored) < 0) {
    std::fill(fix.field() + sizeof stored, fix.field() + fix.size, UINT8_MAX);
  }
}

qiv::qiv_reloc tc_gen_reloc(const fixup& fix) {
  return {.symbol_pointer = symbol_library_pointer(*fix.add_symbol),
          .address = fix.code == qiv::QIV_RELOC_VTABLE_ENTRY ? fix.offset : fix.address(),
          .addend = fix.add_number,
          .howto = x86::howto_for(fix)};
}

}  // namespace kel
