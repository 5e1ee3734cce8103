#include "assembler/fragments/insertion.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace kel {
namespace {

// Places are kept in blocks that never move, and a frag's places lie side by side in one block: a
// frag ends before it gets a place that could not.
constexpr uint32_t block_size = 4096;
static_assert(max_insertions_per_frag <= block_size);
static_assert(max_insertions_per_frag * max_insertion_room <= UINT16_MAX, "they fit `inserted`");

struct place_store {
  std::vector<std::unique_ptr<insertion[]>> blocks;
  uint32_t count = 0;

  insertion& operator[](uint32_t number) const {
    return blocks[number / block_size][number % block_size];
  }
};
place_store places;

// Whether the current block has room for `count` more places.
bool block_has_room(uint32_t count) {
  return places.count % block_size != 0 && places.count % block_size + count <= block_size;
}

bool may_take(const frag& fragment, uint32_t count) {
  return fragment.insertion_count == 0 ||
         (fragment.first_insertion + fragment.insertion_count == places.count &&
          fragment.insertion_count + count <= max_insertions_per_frag && block_has_room(count));
}

insertion& new_place(uint32_t count) {
  if (!block_has_room(count)) {
    places.count = static_cast<uint32_t>(places.blocks.size()) * block_size;
    places.blocks.push_back(std::make_unique<insertion[]>(block_size));
  }
  return places[places.count++];
}

}  // namespace

std::span<insertion> frag_insertions(const frag& fragment) {
  if (fragment.insertion_count == 0) return {};
  return {&places[fragment.first_insertion], fragment.insertion_count};
}

std::span<insertion> frag_insertions_from(const frag& fragment, kel_value offset) {
  const std::span<insertion> own = frag_insertions(fragment);
  const auto first = std::partition_point(own.begin(), own.end(),
                                          [&](const insertion& at) { return at.offset < offset; });
  return {first, own.end()};
}

insertion& insertion_number(uint32_t number) { return places[number]; }

uint32_t insertion_number_of(const frag& fragment, const insertion& place) {
  return fragment.first_insertion +
         static_cast<uint32_t>(&place - &places[fragment.first_insertion]);
}

insertion& frag_add_insertion(uint8_t room, size_t extra, uint32_t followers) {
  kel_check(room <= max_insertion_room);
  if (!may_take(*current_frag, 1 + followers)) {
    frag_close_as_fill(*current_frag);
    frag_new();
  }
  frag_grow(room + extra);
  frag& fragment = *current_frag;
  insertion& place = new_place(1 + followers);
  if (fragment.insertion_count == 0) fragment.first_insertion = places.count - 1;
  ++fragment.insertion_count;
  place.offset = frag_open_size(*current_chain);
  place.region = frag_new_region();
  place.room = room;
  current_chain->store.chunk_limit -= room;
  return place;
}

bool frag_places_between(const frag& fragment, kel_value from, kel_value to) {
  const std::span<const insertion> behind = frag_insertions_from(fragment, from);
  return !behind.empty() && behind.front().offset < to;
}

void frag_lower_insertion_room(const frag& fragment, insertion& place, uint8_t room) {
  kel_check(room <= place.room);
  if (&fragment == current_frag) current_chain->store.chunk_limit += place.room - room;
  place.room = room;
}

kel_value frag_places_inserted_before(const frag& fragment, kel_value offset) {
  kel_value sum = 0;
  for (const insertion& place : frag_insertions(fragment)) {
    if (place.offset >= offset) break;
    sum += place.size;
  }
  return sum;
}

size_t frag_insertion_room(const frag& fragment) {
  const std::span<const insertion> own = frag_insertions(fragment);
  return std::accumulate(own.begin(), own.end(), size_t{0},
                         [](size_t sum, const insertion& place) { return sum + place.room; });
}

uint32_t insertions_made() { return places.count; }

}  // namespace kel
