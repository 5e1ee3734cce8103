// Places inside a frag's fixed part where relaxation may insert bytes: the x86 target's idle
// prefixes in front of an instruction, and its no-ops in front of a branch. A place costs a small
// record where a frag of its own would cost a header, room and an entry in relaxation's index, and
// with branch padding nearly every instruction has one.
//
// Until the writer expands them, a frag's bytes and every position in it (labels, fixups, line
// rows, listing records) are counted without the inserted bytes. Relaxation gives each place its
// `size` and keeps their sum in the frag's `inserted`, which `fixed_end` adds. While the source is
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
  x86_insertion_data target;
};

// A frag holds at most this many, so that their bytes fit `frag::inserted`.
inline constexpr uint16_t max_insertions_per_frag = 2048;
inline constexpr uint8_t max_insertion_room = 31;

// The places of a frag, in the order of their offsets.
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
// a place comes before its bytes. Most frags have nothing inserted.
kel_value frag_places_inserted_before(const frag& fragment, kel_value offset);

inline kel_value frag_inserted_before(const frag& fragment, kel_value offset) {
  return fragment.inserted == 0 ? 0 : frag_places_inserted_before(fragment, offset);
}

// The bytes that the frag keeps free for its places.
size_t frag_insertion_room(const frag& fragment);

// How many place numbers the run has given out, in every frag.
uint32_t insertions_made();

}  // namespace kel
