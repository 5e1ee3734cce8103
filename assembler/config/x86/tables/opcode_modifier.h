// The attributes of an instruction template: how its opcode varies with the operands, which
// suffixes and prefixes it takes, and what goes into a VEX or EVEX prefix.

#pragma once

#include <cstdint>

#include "utility-library/flag_set.h"

namespace kel::x86 {

// The size suffixes that a template refuses.
using suffix_set = util::FlagSet<struct suffix_tag, uint8_t>;
inline constexpr suffix_set no_b_suffix{0x01};
inline constexpr suffix_set no_w_suffix{0x02};
inline constexpr suffix_set no_l_suffix{0x04};
inline constexpr suffix_set no_s_suffix{0x08};
inline constexpr suffix_set no_q_suffix{0x10};
inline constexpr suffix_set no_ld_suffix{0x20};

enum class jump_kind : uint8_t {
  none,
  relaxable,  // relative, by a byte or a full displacement
  dword,      // relative, by a full displacement only
  byte,       // relative, by a byte only
  far,        // to a segment and an offset
  absolute,   // through a register or memory
};

enum class size_kind : uint8_t { none, bits16, bits32, bits64 };

enum class mnemonic_size_kind : uint8_t {
  none,
  ignore_size,   // the operand size needs no prefix and no suffix
  default_size,  // without a suffix it is that of the code mode
};

enum class string_kind : uint8_t { none, plain, es_operand_0, es_operand_1 };

enum class hle_kind : uint8_t { none, with_lock, any, release_only };

enum class vex_kind : uint8_t {
  none,
  vex128,  // or 256 bits where an operand that may be either is a ymm register
  vex256,
  scalar,  // the length is ignored
};

enum class vvvv_kind : uint8_t {
  none,
  source,
  destination,
  lwp,  // the destination, beside an operand that may be memory
};

enum class vex_w_kind : uint8_t { none, w0, w1, ignored };

// The mandatory prefix of a legacy template, or the opcode map of a VEX, XOP or EVEX template.
enum class opcode_prefix_kind : uint8_t {
  none,
  prefix_66,
  prefix_f2,
  prefix_f3,
  map_0f,
  map_0f38,
  map_0f3a,
  map_xop8,
  map_xop9,
  map_xop10,
};

enum class vex_sources_kind : uint8_t {
  none,
  two,    // XOP: either source may be the ModRM operand
  three,  // the last register goes into the high half of an immediate byte
};

enum class vec_sib_kind : uint8_t { none, xmm, ymm, zmm, sib_memory };

enum class evex_kind : uint8_t { none, evex512, evex128, evex256, ignored, from_operands };

enum class masking_kind : uint8_t {
  none,
  dynamic,  // zeroing too, unless the destination is memory
  merging,
  both,
};

// An element has 2^(value - 1) bytes.
enum class broadcast_kind : uint8_t { none, byte, word, dword, qword };

enum class isa64_kind : uint8_t { any, amd64, intel64, intel64_only };

// The `disp8_shift` of a template whose displacement is scaled by the vector length.
inline constexpr uint8_t disp8_shift_by_length = 7;

struct opcode_modifier {
  suffix_set refused_suffixes;

  bool direction : 1 = false;  // an opcode bit reverses the operands
  bool width : 1 = false;      // an opcode bit turns the byte form into the word or dword form
  bool load_form : 1 = false;  // the next template is the store form
  bool modrm : 1 = false;
  bool float_mf : 1 = false;        // x87: opcode bits give the format of the memory operand
  bool float_r : 1 = false;         // x87: reversing the operands also reverses the operation
  bool check_reg_size : 1 = false;  // the operands must agree in size
  bool any_size : 1 = false;        // memory of any size

  jump_kind jump : 3 = jump_kind::none;
  size_kind size : 2 = size_kind::none;  // the operand size that the mnemonic implies
  mnemonic_size_kind mnemonic_size : 2 = mnemonic_size_kind::none;
  bool fwait : 1 = false;  // a wait byte goes first

  string_kind is_string : 2 = string_kind::none;
  hle_kind hle_prefix_ok : 2 = hle_kind::none;
  bool bnd_prefix_ok : 1 = false;
  bool notrack_prefix_ok : 1 = false;
  bool is_lockable : 1 = false;
  bool rep_prefix_ok : 1 = false;

  bool reg_mem : 1 = false;        // a register destination goes into ModRM.rm
  bool reg_kludge : 1 = false;     // the one register is both source and destination
  bool implicit_xmm0 : 1 = false;  // %xmm0 is an unwritten first operand
  bool to_dword : 1 = false;       // conversions whose integer size follows the suffix
  bool to_qword : 1 = false;
  bool addr_prefix_op_reg : 1 = false;  // a register operand has the size of an address
  bool is_prefix : 1 = false;
  bool imm_ext : 1 = false;  // `extension_opcode` is written as a last immediate byte

  opcode_prefix_kind opcode_prefix : 4 = opcode_prefix_kind::none;
  bool no_rex64 : 1 = false;           // a 64-bit operand needs no REX.W
  bool deprecated_form : 1 = false;    // x87: translated to another form, with a warning
  bool pseudo_vex_prefix : 1 = false;  // chosen only by {vex}
  bool sse2avx : 1 = false;            // the VEX twin of an SSE template

  vex_kind vex : 2 = vex_kind::none;
  vvvv_kind vex_vvvv : 2 = vvvv_kind::none;
  vex_w_kind vex_w : 2 = vex_w_kind::none;
  vex_sources_kind vex_sources : 2 = vex_sources_kind::none;

  evex_kind evex : 3 = evex_kind::none;  // set on every EVEX template
  vec_sib_kind vec_sib : 3 = vec_sib_kind::none;
  masking_kind masking : 2 = masking_kind::none;

  broadcast_kind broadcast : 3 = broadcast_kind::none;
  uint8_t disp8_shift : 3 = 0;       // log2 of the scale of an 8-bit displacement
  bool static_rounding : 1 = false;  // on a VEX template: the two sources commute
  bool sae : 1 = false;

  bool no_avx : 1 = false;               // an SSE instruction that AVX does not replace
  bool no_default_mask : 1 = false;      // needs a mask other than %k0
  bool implicit_quad_group : 1 = false;  // a register stands for a group of four
  bool swap_sources : 1 = false;         // VEX.vvvv holds the first source, not the second
  bool optimize : 1 = false;             // a shorter encoding may do the same
  bool att_mnemonic : 1 = false;         // the AT&T meaning of fsub, fsubr, fdiv and fdivr
  bool att_syntax : 1 = false;
  bool intel_syntax : 1 = false;

  isa64_kind isa64 : 2 = isa64_kind::any;

  // Whether one of the suffixes is refused.
  constexpr bool refuses(suffix_set suffixes) const { return refused_suffixes.has(suffixes); }
  constexpr bool ignore_size() const { return mnemonic_size == mnemonic_size_kind::ignore_size; }
  constexpr bool default_size() const { return mnemonic_size == mnemonic_size_kind::default_size; }
};

}  // namespace kel::x86
