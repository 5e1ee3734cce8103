/*
 * Closes the current frag and opens the next one on the same chain's store, keeping the region
 * bookkeeping that lets distances be measured before addresses are known. Appends that outgrow the
 * chunk and requests for a variable part both end in `close_and_open`, which works on the shared
 * `current_chain` and `current_frag`. A frag's kind must be set before it is closed, because the
 * kind decides whether the next frag continues its region. The distance queries further down read
 * those regions, or walk the chain where regions are not enough.
 */
#include "assembler/fragments/frag.h"

#include <algorithm>
#include <limits>

#include "assembler/fragments/frag_position.h"
#include "assembler/fragments/insertion.h"
#include "assembler/listing_hooks.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

// A source may have tens of thousands of tiny sections, so a chain's chunks start small and double.
constexpr size_t section_chunk_size = 384;     // holds a short function
constexpr size_t subsection_chunk_size = 168;  // holds a few instructions
// Limits the doubling, not a single request: a section's chunk size goes 384, 768 and so on to
// 24576, then 32768, while `frag_alloc` still asks for whatever room its caller needs.
constexpr size_t largest_chunk_size = 32768;

// A frag's size must fit 32 bits with this much to spare.
constexpr size_t frag_size_reserve = 65536 + sizeof(frag);

struct frag_counters {
  uint32_t frags = 0;
  // Incremented before use, so the first region handed out is 1 and `no_region` is not given to a
  // chain's frag.
  uint32_t regions = no_region;
};
constinit frag_counters counters;

// The last `reserved` bytes of the growing object become the variable part, and the new frag gets
// room for at least `room` bytes. The kind of the closing frag must already be set.
void close_and_open(size_t reserved, size_t room) {
  frag_chain& chain = *current_chain;
  frag& closed = *current_frag;
  const kel_value size = frag_open_size(chain);
  kel_check(chain.last_frag == &closed && size >= reserved && closed.kind != frag_kind::none);
  closed.fixed_size = current_section == absolute_section ? 0 : size - reserved;
  if (closed.insertion_count != 0) {
    // The room kept free for the places goes behind the variable part.
    const size_t kept = frag_insertion_room(closed);
    // Adding a place lowered the chunk limit by its room. The limit is restored first, then the
    // same number of bytes is claimed, so that the next header cannot land on them.
    chain.store.chunk_limit += kept;
    util::object_stack_blank_fast(chain.store, kept);
  }

  frag& opened = frag_alloc(chain.store, room);
  opened.listing = current_listing_line;
  if (closed.kind == frag_kind::fill) {
    // The next frag begins behind the bytes of a place at the end of the fixed part.
    const std::span<const insertion> places = frag_insertions(closed);
    // For an offset equal to a place's own, this gives the position in front of the place, hence
    // the correction below.
    region_place end = frag_region_place(closed, closed.fixed_size);
    if (!places.empty() && places.back().offset == closed.fixed_size) {
      end = {places.back().region, 0};
    }
    // A frag at offset 16 of region 7 with 10 fixed bytes and no fill puts the next one at 26 of
    // region 7. With a place of region 9 at its offset 10, the next one starts at 0 of region 9.
    opened.region = end.region;
    opened.region_offset =
        end.offset + static_cast<kel_value>(closed.filled_size() - closed.fixed_size);
  } else {
    // The size of the variable part is not known yet, so nothing behind it may share a region with
    // what is in front.
    opened.region = ++counters.regions;
  }
  current_frag = chain.last_frag = closed.next = &opened;
}

bool is_alignment(frag_kind kind) {
  return kind == frag_kind::align || kind == frag_kind::align_code || kind == frag_kind::align_test;
}

}  // namespace

void frag_init() {
  // The region of both frags stays `no_region`, so no distance is given between them although
  // their region numbers are equal.
  zero_address_frag.kind = frag_kind::fill;
  predefined_address_frag.kind = frag_kind::fill;
}

void frag_chain_begin(frag_chain& chain, bool opens_section) {
  const size_t size = opens_section ? section_chunk_size : subsection_chunk_size;
  util::object_stack_begin(chain.store, size, alignof(frag));
  frag& first = frag_alloc(chain.store);
  first.kind = frag_kind::fill;
  first.region = ++counters.regions;
  chain.first_frag = chain.last_frag = &first;
}

frag& frag_alloc(util::object_stack& store, size_t room) {
  // The finished object must be closed off before the room is measured, since the new header
  // starts behind it.
  util::object_stack_finish(store);
  if (util::object_stack_room(store) < sizeof(frag) + room) {
    store.chunk_size = std::min(2 * store.chunk_size, largest_chunk_size);
    util::object_stack_new_chunk(store, sizeof(frag) + room);
  }
  ++counters.frags;
  return *util::object_stack_new<frag>(store);
}

frag& frag_insert_fill(frag& before, util::object_stack& store, size_t room) {
  frag& inserted = frag_alloc(store, room);
  // Claims the room at once, so that the next allocation from the store begins behind it.
  util::object_stack_blank_fast(store, room);
  inserted.kind = frag_kind::fill;
  inserted.listing = before.listing;
  inserted.is_inserted = true;
  inserted.next = before.next;
  before.next = &inserted;
  return inserted;
}

void frag_new(size_t reserved) { close_and_open(reserved, 0); }

void frag_continue_in_new_chunk(size_t count) {
  if (count > std::numeric_limits<kel_value>::max() - frag_size_reserve) {
    kel_fatal("can't extend frag %lu chars", count);
  }
  // An empty fill keeps the region going, so distances across the change of chunk stay known.
  frag_close_as_fill(*current_frag);
  close_and_open(0, count);
}

void frag_report_data_in_common() {
  kel_error("attempt to allocate data in common section");
  // Cleared so that the error comes once for the open block, not again with the next append.
  pending_common_symbol = nullptr;
}

void frag_append_bytes(util::Bytes bytes) {
  std::copy(bytes.begin(), bytes.end(), frag_append_fixed(bytes.size()));
}

uint8_t* frag_add_variable(frag_kind kind, size_t max_size, uint16_t variable_size,
                           uint32_t subtype, symbol* sym, kel_value offset) {
  // This may replace `current_frag`, so it comes before the bytes are claimed. The pointer
  // returned stays good after the frag is closed, as its bytes do not move.
  frag_grow(max_size);
  char* reserved = util::object_stack_blank_fast(current_chain->store, max_size);
  frag_set_variable(kind, max_size, variable_size, subtype, sym, offset);
  return reinterpret_cast<uint8_t*>(reserved);
}

void frag_set_variable(frag_kind kind, size_t max_size, uint16_t variable_size, uint32_t subtype,
                       symbol* sym, kel_value offset) {
  const source_position where = kel_where();
  frag& fragment = *current_frag;
  fragment.kind = kind;
  fragment.variable_size = variable_size;
  fragment.subtype = subtype;
  fragment.sym = sym;
  fragment.offset = offset;
  fragment.target = i386_frag_settings();
  fragment.file = where.file;
  fragment.line = where.line;
  frag_new(max_size);
}

void frag_align_fill(uint32_t power, uint8_t fill, kel_value max_padding) {
  if (current_section != absolute_section) {
    frag_align_with_pattern(power, {&fill, 1}, max_padding);
    return;
  }
  // With the counter at 13 and a power of 3, the padding is 3 and the counter becomes 16. A
  // `max_padding` of 2 would leave it at 13.
  absolute_location_counter += alignment_padding(absolute_location_counter, power, max_padding);
}

void frag_align_with_pattern(uint32_t power, util::Bytes pattern, kel_value max_padding) {
  const auto size = static_cast<uint16_t>(pattern.size());
  std::copy(pattern.begin(), pattern.end(),
            frag_add_variable(frag_kind::align, size, size, max_padding, nullptr, power));
}

// No room is reserved for the no-ops: they get a frag of their own once their number is known.
void frag_align_for_code(uint32_t power, kel_value max_padding) {
  // Done before the flag is set, so that the flag lands on the frag that gets the alignment. The
  // same request inside `frag_add_variable` then finds its room.
  frag_grow(1);
  current_frag->allows_long_nops = power != 0;
  *frag_add_variable(frag_kind::align_code, 1, 1, max_padding, nullptr, power) = i386_nop_opcode;
}

region_place frag_region_place(const frag& fragment, kel_value offset) {
  if (fragment.insertion_count == 0) return {fragment.region, fragment.region_offset + offset};
  const std::span<const insertion> behind = frag_insertions_from(fragment, offset);
  if (behind.size() == fragment.insertion_count) {
    return {fragment.region, fragment.region_offset + offset};
  }
  // With places at 4 and 9, offset 9 lies 5 bytes into the region of the place at 4, because a
  // position at a place comes before its bytes.
  const insertion& in_front = behind.data()[-1];  // the frag's places lie side by side
  return {in_front.region, offset - in_front.offset};
}

std::optional<kel_value> frag_distance_across_places(const frag& a, kel_value at_a, const frag& b,
                                                     kel_value at_b) {
  if (&a == &b) {
    if (a.is_expanded) return position_in_frag(a, at_b) - position_in_frag(a, at_a);
    const bool any_between = frag_places_between(a, std::min(at_a, at_b), std::max(at_a, at_b));
    return any_between ? std::nullopt : std::optional{at_b - at_a};
  }
  // Once the chains are joined, `region_offset` shares its storage with `previous_address` and can
  // no longer be used.
  if (frags_joined) return std::nullopt;
  const region_place from = frag_region_place(a, at_a);
  const region_place to = frag_region_place(b, at_b);
  if (from.region != to.region || from.region == no_region) return std::nullopt;
  return to.offset - from.offset;
}

std::optional<kel_value> frag_distance_fixed(const frag& a, const frag& b) {
  // While both addresses are 0, the result is the plain sum of sizes. With `a` at 100, `b` at 110
  // and 12 bytes counted between them, it is 2.
  kel_value distance = a.address - b.address;
  for (const frag* at = &a; at != nullptr; at = at->next) {
    if (at == &b) return distance;
    if (at->insertion_count != 0) break;
    if (at->kind == frag_kind::fill) {
      distance += static_cast<kel_value>(at->filled_size());
    } else if (!is_alignment(at->kind)) {
      break;
    }
  }
  return std::nullopt;
}

std::optional<kel_value> frag_offset_greater(const frag& b, kel_value at_b, kel_value offset_b,
                                             const frag& a, kel_value at_a, kel_value offset_a) {
  // Each run of bytes between two places counts as a frag of its own, which ends at the next place.
  const std::span<const insertion> behind_a = frag_insertions_from(a, at_a);
  // Past this limit, `offset_a` might reach into bytes whose number is still open, and no order is
  // certain.
  if (offset_a > (!behind_a.empty() ? behind_a.front().offset : a.fixed_size)) return std::nullopt;
  kel_value fixed_bytes = 0;
  if (&a == &b) {
    if (!frag_places_between(a, at_a, at_b)) return std::nullopt;
  } else {
    for (const frag* at = &a; at != &b; at = at->next) {
      // The chain ended without meeting `b`, so `b` does not follow `a`.
      if (at->next == nullptr) return std::nullopt;
      fixed_bytes += at->fixed_size;
    }
  }
  // With 10 fixed bytes in `a`, `b` next, `offset_a` 4 and `offset_b` 3, 13 differs from 4 and the
  // result is -10: 4 becomes -6, which is below 3. Equal positions give no answer, as the variable
  // part may turn out empty.
  if (fixed_bytes + offset_b == offset_a) return std::nullopt;
  return -fixed_bytes;
}

uint32_t frag_new_region() { return ++counters.regions; }

uint32_t frag_count() { return counters.frags; }
// Region numbers run on, so that they stay unique.
void frag_count_reset() { counters.frags = 0; }

void number_to_chars_bigendian(uint8_t* buffer, kel_value value, size_t size) {
  // The value 0x1234 in 4 bytes is written as 34 12 00 00 and reversed to 00 00 12 34. A size of 0
  // fails the check in the little-endian writer.
  number_to_chars_littleendian(buffer, value, size);
  std::reverse(buffer, buffer + size);
}

void cursor_append(uint8_t*& cursor, util::Bytes bytes) {
  cursor = std::copy(bytes.begin(), bytes.end(), cursor);
}

}  // namespace kel
