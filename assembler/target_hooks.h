// All that the assembler's core knows of the x86 target.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "assembler/target_payload.h"
#include "assembler/values.h"
#include "object-library/core/relocation_codes.h"

namespace qiv {
struct qiv_reloc;
struct qiv_section;
}  // namespace qiv

namespace util {
struct long_option;
}

namespace kel {

enum class expr_op : uint8_t;
struct expression;
struct fixup;
struct float_literal;
struct frag;
struct insertion;
struct pseudo_op_entry;
struct symbol;

// Options and start-up.

inline constexpr std::string_view i386_short_options = "qnO::";
std::span<const util::long_option> i386_long_options();

// Whether the option is the target's. `argument` may be null.
bool md_parse_target_option(int option, const char* argument);
void md_show_target_usage(std::FILE* stream);

std::string_view i386_output_format_name();
uint32_t i386_object_arch();
uint32_t i386_object_mach();

// Called once the standard sections exist, before any source is read.
void md_begin();

// Called once the last source has been read, before the object is written.
void md_end_of_source();
std::span<const pseudo_op_entry> i386_directive_table();
void i386_hash_statistics(std::FILE* stream);

// Statements.

struct target_char_sets {
  std::string_view statement_separators = ";";
  std::string_view line_comment_chars = "#/";
  std::string_view comment_chars = "#";
  std::string_view extra_symbol_chars = "*%-([{}@";
  std::string_view float_letters = "fFdDxX";
  std::string_view exponent_letters = "eE";
};
inline constexpr target_char_sets i386_char_sets;

// Assembles one instruction. The text ends with a NUL, and `input_position` points at that.
void md_assemble(char* statement);

// Cleared by "-n": a fill of 0x90 is then taken literally.
inline constinit bool i386_code_alignment_flag = true;
inline constexpr uint8_t i386_nop_opcode = 0x90;

// Called before a data directive emits elements of `size` bytes.
void i386_data_directive_hook(size_t size);
uint32_t i386_address_bytes();

// Expressions.

// Converts the literal at `input_position`, and moves past it.
float_literal md_float_literal(char type);

// The target's own symbol of that name, or null.
symbol* md_resolve_undefined_name(std::string_view name);

// The operator that a word stands for: `absent` for none, `illegal` for one with another count of
// operands. An empty name asks for the operator at `input_position`, and moves past it.
expr_op intel_parse_name(std::string_view name, int operand_count);

// Whether the name, which `input_position` has just passed, is a register or another of the
// target's operands.
bool md_parse_name_operand(std::string_view name, expression& result);

// Whether `md_parse_name_operand` and `intel_parse_name` pass over every unquoted name, leaving
// each to be a symbol's.
bool i386_names_are_symbols();

// Reads an operand that the core cannot, or leaves `result` absent.
void md_operand(expression& result);

// Whether any word is an operator.
bool i386_operator_words_active();

// Whether "[" is an operator and not a parenthesis.
bool i386_index_operator_active();

// Relaxation, for frags of the kind `machine`. Sizes and growths are those of the variable part.

// One state of a branch. The reaches count from the start of the variable part.
struct relax_table_entry {
  kel_signed forward_reach;
  kel_signed backward_reach;
  uint8_t length;
  uint8_t next_state;  // to try when the target is out of reach; 0 for none
};
extern const std::array<relax_table_entry, 12> i386_relax_table;

kel_value i386_frag_max_var(const frag& fragment);

// What a place inside a frag (fragments/insertion.h) may add to an instruction in a bundle.
kel_value i386_insertion_max_var();

// Called before the first pass of every sweep. It may make the frag a fill frag at once.
kel_value md_estimate_frag_size(frag& fragment, qiv::qiv_section* section);

// The growth in this pass. `stretch` is how far the pass has moved the frag.
kel_signed i386_generic_table_relax_frag(qiv::qiv_section* section, frag& fragment,
                                         kel_signed stretch);

// Whether the target may make places inside frags where relaxation inserts bytes.
bool i386_may_make_insertions();

// The places inside frags where relaxation may insert bytes (fragments/insertion.h). The first call
// for a section's first frag with places looks at all of them.
void i386_estimate_insertions(frag& fragment);

// The growth of the frag's places in this pass, which the frag's `inserted` then holds. The first
// place of a group of prefixes sets the sizes of the group's other places, which the frags that
// hold them take when their turn comes.
kel_value i386_relax_insertions(frag& fragment);

// What the growth of a frag's places reads, so that relaxation can tell when to ask again: the
// frag's own address modulo 2^`boundary_power` when `reads_address`, the state of its own jump
// when `reads_own_jump`, and that of `jump` when that is not null. The frags up to `group_end`,
// which holds the end of a group of prefixes that starts here, take the sizes that the group's
// first place gives them.
struct padding_reads {
  bool reads_address = false;
  uint32_t boundary_power = 0;
  bool reads_own_jump = false;
  const frag* jump = nullptr;
  const frag* group_end = nullptr;
};
padding_reads i386_padding_reads(const frag& fragment);

// Writes the variable part and adds it to the fixed part.
void md_convert_frag(frag& fragment);

inline kel_value md_round_section_size(const qiv::qiv_section*, kel_value size) { return size; }

// Writes the bytes that relaxation gave a place in the frag (fragments/insertion.h) into `area`,
// which is the place's `size` long.
void i386_write_insertion(const frag& fragment, const insertion& place, std::span<uint8_t> area);

// What a frag keeps of the settings of this moment: those that choose its no-ops.
frag_target_payload i386_frag_settings();

// Fills the area with no-ops that suit the frag, none longer than `limit` unless that is 0.
void i386_generate_nops(const frag& fragment, std::span<uint8_t> area, uint32_t limit);

// Fixups and relocations.

void i386_data_fixup_new(frag* fragment, kel_value where, size_t size, expression& value,
                         qiv::qiv_reloc_code code);

// Whether a fixup against a label may go against the label's section instead.
inline bool i386_fix_adjustable(const fixup&) { return true; }

// The first step of resolving a fixup.
void i386_validate_fix(fixup& fix);

// The address that a pc-relative field counts from.
kel_value md_pcrel_base(const fixup& fix);

// Writes the field, and marks the fixup done if it has no symbol left. It may change `value`.
void md_apply_fixup(fixup& fix, kel_value& value, qiv::qiv_section* section);

qiv::qiv_reloc tc_gen_reloc(const fixup& fix);

// Debugging information.

inline constinit uint32_t x86_dwarf2_return_column = 8;
inline constinit int32_t x86_cie_data_alignment = -4;

// Parses a register, with or without "%", into its DWARF number.
void tc_x86_cfi_register_number(expression& result);
void tc_x86_frame_initial_instructions();
uint32_t tc_x86_dwarf2_addr_size();

// The section type that a word stands for on this target, if any.
std::optional<uint32_t> i386_section_type_name(std::string_view name);

// Emits the symbol's offset in its section.
void tc_pe_dwarf2_secrel_offset(symbol& sym, size_t size);

}  // namespace kel
