// Places inside a frag's fixed part where relaxation may insert bytes: the x86 target's idle
// prefixes in front of an instruction, and its no-ops in front of a branch. A place costs a small
// record where a frag of its own would cost a header, room and an entry in relaxation's index, and
// with branch padding nearly every instruction has one.
//
// Every position in a frag (labels, fixups, line rows, listing records) is counted without the
// inserted bytes (frag_position.h). Relaxation gives each place its `size` and keeps their sum in
// the frag's `inserted`, which `fixed_end` adds until the writer moves the bytes into the fixed
// part. The frag keeps its places then, only to say where its positions lie. While the source is
// read, each place begins a region of its own, so that nothing measured across it is taken as
// fixed, just as a frag with a variable part would.

#pragma once

#include <cstdint>
#include <span>

#include "assembler/fragments/frag.h"

namespace kel {

struct insertion {
  kel_value offset = 0;  // in the fixed part: the bytes go in front of the byte here
  union {
    uint32_t region = 0;  // of what follows, while the source is read
    kel_value distance;   // the target's, during relaxation
  };
  uint8_t room = 0;  // the most bytes that it may take, kept free behind the frag's variable part
  uint8_t size = 0;  // what relaxation gives it now
  insertion_target_payload target;
};

// A frag holds at most this many, so that their bytes fit `frag::inserted`.
inline constexpr uint16_t max_insertions_per_frag = 2048;
inline constexpr uint8_t max_insertion_room = 31;

// The places of a frag that relaxation may still fill, in the order of their offsets: none once
// they are expanded.
std::span<insertion> frag_insertions(const frag& fragment);

// Those of its places that lie in front of the byte at `offset` or behind it.
std::span<insertion> frag_insertions_from(const frag& fragment, kel_value offset);

// A place by its number, which stays valid as others are made.
insertion& insertion_number(uint32_t number);
uint32_t insertion_number_of(const frag& fragment, const insertion& place);

// A new place in front of the next byte of the current frag, which must be one with bytes. It
// begins a new region, and keeps `room` bytes free in the chain's store until the frag is closed.
// `extra` more bytes are made sure of for what follows at once, and room in the frag for
// `followers` more places, so that the frag does not end before them.
insertion& frag_add_insertion(uint8_t room, size_t extra, uint32_t followers = 0);

// Whether the frag has a place in front of a byte from `from` up to `to`.
bool frag_places_between(const frag& fragment, kel_value from, kel_value to);

// Gives the place less room. The room that it no longer needs is handed back while the frag is
// open.
void frag_lower_insertion_room(const frag& fragment, insertion& place, uint8_t room);

// What relaxation has inserted so far in front of a position of the frag: a label at the offset of
// a place comes before its bytes. Most frags have nothing inserted. As a shortcut, once the places
// are expanded their sums are kept, and a position costs a search among them.
kel_value frag_places_inserted_before(const frag& fragment, kel_value offset);

inline kel_value frag_inserted_before(const frag& fragment, kel_value offset) {
  return fragment.inserted == 0 && !fragment.is_expanded
             ? 0
             : frag_places_inserted_before(fragment, offset);
}

// For the writer, once it has moved the inserted bytes in: they join the fixed part, and the places
// stay, to say where the positions lie. Relaxation has none of them to fill any more.
void frag_keep_expanded_places(frag& fragment);

// The offset without inserted bytes of a byte of the frag, for a position made after the expansion.
kel_value frag_places_unexpanded_offset(const frag& fragment, kel_value byte);

inline kel_value frag_unexpanded_offset(const frag& fragment, kel_value byte) {
  return fragment.is_expanded ? frag_places_unexpanded_offset(fragment, byte) : byte;
}

// The bytes that the frag keeps free for its places.
size_t frag_insertion_room(const frag& fragment);

// How many place numbers the run has given out, in every frag.
uint32_t insertions_made();

}  // namespace kel
