// Every byte of output is collected in frags. A frag has a fixed part, whose size is known now, and
// at most one variable part behind it, whose size is settled only when addresses are: padding, a
// branch that may be short or long, a LEB128 number. The frags of one subsection form a chain and
// live in that chain's object stack, each header followed by its bytes, so the bytes of the last
// frag are the stack's growing object and appending to them only moves a pointer.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "assembler/messages/messages.h"
#include "assembler/target_payload.h"
#include "assembler/values.h"
#include "utility-library/bytes.h"
#include "utility-library/object_stack.h"

namespace qiv {
struct qiv_section;
}

namespace kel {

struct cfi_frame_state;
struct fixup;
struct insertion;
struct listing_line;
struct symbol;

// What the variable part is, and with that what `offset`, `subtype` and `sym` mean.
enum class frag_kind : uint8_t {
  none = 0,           // the frag is still open
  fill = 1,           // the pattern, `offset` times
  align = 2,          // the pattern up to a multiple of 2^`offset`, at most `subtype` bytes of it
  align_code = 3,     // the same with no-ops
  align_test = 4,     // the same as `align`
  org = 5,            // the pattern up to the address `sym` + `offset`
  machine = 7,        // the target's, in its relaxation state `subtype`
  space = 8,          // the pattern, `sym` times
  nop_space = 9,      // `sym` bytes of no-ops, none longer than the pattern's one byte says
  nop_fill = 10,      // the same once the count is known; it is `offset`
  leb128 = 11,        // `sym` in `offset` bytes, signed if `subtype` is 1
  cfa_advance = 12,   // the operand of the call-frame opcode that ends the fixed part
  line_advance = 13,  // a step of the line-number program
};

struct frag {
  frag* next = nullptr;
  symbol* sym = nullptr;
  listing_line* listing = nullptr;  // the statement that the bytes are listed with
  const char* file = nullptr;       // where the variable part was made
  uint32_t line = 0;

  kel_value address = 0;  // in its section; 0 until relaxation
  kel_value fixed_size = 0;
  kel_value offset = 0;
  uint32_t subtype = 0;

  // While the source is read, a region is a run of frags at known distances from each other, and
  // `region_offset` is the distance from its start. Relaxation numbers regions anew, from one
  // alignment to the next. Region 0 holds the frags of no chain.
  uint32_t region = 0;
  union {
    kel_value region_offset = 0;
    kel_value previous_address;  // once the chains are joined: after the last sweep of relaxation
  };

  uint16_t variable_size = 0;  // of the pattern
  // The places in the fixed part where relaxation may insert bytes (insertion.h), and what it has
  // inserted so far, which `fixed_size` does not count until the writer expands them. Then the
  // frag counts neither, but its places stay, for its positions.
  uint16_t insertion_count = 0;
  uint32_t first_insertion = 0;  // the number of the first; 0, which no place has, for none
  uint16_t inserted = 0;
  frag_kind kind : 4 = frag_kind::none;
  bool relax_marker : 1 = false;      // flipped by each pass of relaxation
  bool allows_long_nops : 1 = false;  // not in a bundle's padding: one might span two bundles
  bool is_inserted : 1 = false;       // put behind another once the source was read
  bool is_expanded : 1 = false;       // the bytes of its places are in the fixed part
  frag_target_payload target;

  source_position where() const { return {file, line}; }

  // The fixed part, and the bytes reserved behind it, which begin with the pattern.
  uint8_t* literal() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* literal() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  uint8_t* variable_part() { return literal() + fixed_size; }
  util::Bytes fixed_bytes() const { return {literal(), fixed_size}; }
  util::Bytes pattern() const { return {literal() + fixed_size, variable_size}; }
  kel_value fixed_end() const { return address + fixed_size + inserted; }

  // Of a fill frag.
  uint64_t filled_size() const { return fixed_size + uint64_t{offset} * variable_size; }
};

struct fixup_list {
  fixup* first = nullptr;
  fixup* last = nullptr;
};

// One subsection.
struct frag_chain {
  frag* first_frag = nullptr;
  frag* last_frag = nullptr;   // open until the end of assembly
  frag_chain* next = nullptr;  // the section's next higher subsection
  int32_t subsection = 0;
  fixup_list fixups;
  util::object_stack store;
  cfi_frame_state* cfi_data = nullptr;
};

// The frags of symbols that have no place: absolute, undefined and section symbols, and the
// predefined symbols, which the source may define again.
inline constinit frag zero_address_frag;
inline constinit frag predefined_address_frag;

// Where the next byte goes. `subseg_select` and its relatives move these.
inline constinit frag* current_frag = nullptr;
inline constinit frag_chain* current_chain = nullptr;
inline constinit qiv::qiv_section* current_section = nullptr;
inline constinit int32_t current_subsection = 0;

// The absolute section keeps no bytes, only this count of them.
extern qiv::qiv_section* const absolute_section;
inline constinit kel_value absolute_location_counter = 0;

// The MRI common block that is open. Data or a change of subsection ends it.
inline constinit symbol* pending_common_symbol = nullptr;

// Whether the writer has joined each section's chains into one.
inline constinit bool frags_joined = false;

// The region of the frags of no chain.
inline constexpr uint32_t no_region = 0;

void frag_init();

// Gives a new chain its store and its first frag.
void frag_chain_begin(frag_chain& chain, bool opens_section);

// A new empty frag on top of `store`, with room for `room` bytes.
frag& frag_alloc(util::object_stack& store, size_t room = 0);

// For the writer: links a new fill frag with room for `room` bytes behind `before`, to be listed
// with it.
frag& frag_insert_fill(frag& before, util::object_stack& store, size_t room);

// Closes the current frag, of whose bytes the last `reserved` are its variable part, and opens the
// next one.
void frag_new(size_t reserved = 0);

// Makes the frag one without a variable part.
inline void frag_close_as_fill(frag& fragment) {
  fragment.kind = frag_kind::fill;
  fragment.offset = 0;
  fragment.variable_size = 0;
}

// The slow halves of `frag_grow` and `frag_alloc_check`.
void frag_continue_in_new_chunk(size_t count);
[[gnu::cold]] void frag_report_data_in_common();

inline size_t frag_room() { return util::object_stack_room(current_chain->store); }

// Makes sure that the next `count` bytes go into one frag. That may be a new one.
inline void frag_grow(size_t count) {
  if (frag_room() < count) [[unlikely]]
    frag_continue_in_new_chunk(count);
}

inline void frag_alloc_check() {
  if (pending_common_symbol != nullptr) [[unlikely]]
    frag_report_data_in_common();
}

// `count` unwritten bytes at the end of the fixed part. They never move. Read `current_frag` only
// after the call.
inline uint8_t* frag_append_fixed(size_t count) {
  frag_alloc_check();
  frag_grow(count);
  return reinterpret_cast<uint8_t*>(util::object_stack_blank_fast(current_chain->store, count));
}

inline void frag_append_byte(uint8_t byte) { *frag_append_fixed(1) = byte; }

void frag_append_bytes(util::Bytes bytes);

// The offset in the current frag of a byte that `frag_append_fixed` has just given.
inline kel_value frag_offset_of(const uint8_t* byte) {
  return static_cast<kel_value>(byte - current_frag->literal());
}

// The bytes so far in the chain's last frag, which has no `fixed_size` yet.
inline kel_value frag_open_size(const frag_chain& chain) {
  return static_cast<kel_value>(util::object_stack_object_size(chain.store));
}

inline kel_value frag_current_offset() {
  return current_section == absolute_section ? absolute_location_counter
                                             : frag_open_size(*current_chain);
}

inline kel_value frag_current_octets() { return frag_current_offset(); }

// Ends the current frag with a variable part of at most `max_size` bytes, and returns those bytes.
// An opcode that belongs to the part must be the last fixed byte: `frag_grow` for both first.
uint8_t* frag_add_variable(frag_kind kind, size_t max_size, uint16_t variable_size,
                           uint32_t subtype, symbol* sym, kel_value offset);

// The same for a caller that has already appended the `max_size` bytes.
void frag_set_variable(frag_kind kind, size_t max_size, uint16_t variable_size, uint32_t subtype,
                       symbol* sym, kel_value offset);

// The bytes from `address` to the next multiple of 2^`power`, or 0 if that takes more than
// `max_padding`. A `max_padding` of 0 allows any number.
constexpr kel_value alignment_padding(kel_value address, uint32_t power, kel_value max_padding) {
  const kel_value padding = -address & ((kel_value{1} << power) - 1);
  return max_padding != 0 && padding > max_padding ? 0 : padding;
}

// These end the current frag with that padding.
void frag_align_fill(uint32_t power, uint8_t fill, kel_value max_padding);
void frag_align_with_pattern(uint32_t power, util::Bytes pattern, kel_value max_padding);
void frag_align_for_code(uint32_t power, kel_value max_padding);

// Where a position of the source as read lies: in which region, and how far behind its start.
struct region_place {
  uint32_t region = 0;
  kel_value offset = 0;
};
region_place frag_region_place(const frag& fragment, kel_value offset);

// The same as `frag_position_distance` where either frag has places, or had them.
std::optional<kel_value> frag_distance_across_places(const frag& a, kel_value at_a, const frag& b,
                                                     kel_value at_b);

// How far position `at_b` of `b` lies behind `at_a` of `a`, when nothing between them can change
// size: only fixed bytes and fill frags, and no place where relaxation may insert bytes.
inline std::optional<kel_value> frag_position_distance(const frag& a, kel_value at_a, const frag& b,
                                                       kel_value at_b) {
  if (a.first_insertion != 0 || b.first_insertion != 0) [[unlikely]] {
    return frag_distance_across_places(a, at_a, b, at_b);
  }
  if (&a == &b) return at_b - at_a;
  if (frags_joined || a.region != b.region || a.region == no_region) return std::nullopt;
  return b.region_offset + at_b - (a.region_offset + at_a);
}

// Whether positions of the two frags may be a fixed distance apart at all: a test that costs less
// than looking up the positions that `frag_position_distance` needs.
inline bool frag_positions_may_be_fixed(const frag& a, const frag& b) {
  if (&a == &b) return true;
  if (frags_joined) return false;
  return a.region == b.region || a.insertion_count != 0 || b.insertion_count != 0;
}

// The same for the starts of two frags.
inline std::optional<kel_value> frag_offset_fixed(const frag& a, const frag& b) {
  return frag_position_distance(a, 0, b, 0);
}

// The same when `b` follows `a` and alignments are taken to add nothing.
std::optional<kel_value> frag_distance_fixed(const frag& a, const frag& b);

// When `offset_b` in `b` certainly lies behind `offset_a` in `a`: minus the fixed bytes from the
// start of `a` to the start of `b`. Added to `offset_a`, it makes the two offsets comparable. The
// offsets are values that count from positions `at_b` and `at_a` of the frags; a place where
// relaxation may insert bytes parts a frag as the end of one with a variable part would.
std::optional<kel_value> frag_offset_greater(const frag& b, kel_value at_b, kel_value offset_b,
                                             const frag& a, kel_value at_a, kel_value offset_a);

// A region number that no frag has yet.
uint32_t frag_new_region();

uint32_t frag_count();
void frag_count_reset();

// The byte order of every value in a frag. Bytes beyond the fourth are 0.
inline void number_to_chars_littleendian(uint8_t* buffer, kel_value value, size_t size) {
  kel_check(size != 0);
  for (size_t i = 0; i < size; ++i, value >>= 8) buffer[i] = static_cast<uint8_t>(value);
}

void number_to_chars_bigendian(uint8_t* buffer, kel_value value, size_t size);

// Copies the bytes to `cursor` and moves it behind them.
void cursor_append(uint8_t*& cursor, util::Bytes bytes);

}  // namespace kel
