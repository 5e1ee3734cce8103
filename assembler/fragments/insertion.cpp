#include "assembler/fragments/insertion.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "assembler/shortcuts.h"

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

  // Of the expanded places, by their numbers: the sizes of the places of their frag in front of
  // each, which fit as their sum fits `frag::inserted`, and of a frag's first place, how many the
  // frag has, since the frag itself no longer counts them.
  std::vector<uint16_t> sums_before;
  std::vector<uint16_t> expanded_counts;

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

// No place has the number 0, which `frag::first_insertion` keeps for a frag without places.
insertion& new_place(uint32_t count) {
  if (!block_has_room(count)) {
    places.count = std::max<uint32_t>(static_cast<uint32_t>(places.blocks.size()) * block_size, 1);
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

namespace {

// A frag's places, whether relaxation may still fill them or they are expanded.
std::span<const insertion> places_of(const frag& fragment) {
  if (!fragment.is_expanded) return frag_insertions(fragment);
  return {&places[fragment.first_insertion], places.expanded_counts[fragment.first_insertion]};
}

kel_value sum_before(std::span<const insertion> own, kel_value offset) {
  kel_value sum = 0;
  for (const insertion& place : own) {
    if (place.offset >= offset) break;
    sum += place.size;
  }
  return sum;
}

}  // namespace

kel_value frag_places_inserted_before(const frag& fragment, kel_value offset) {
  const std::span<const insertion> own = places_of(fragment);
  if (!fragment.is_expanded || plain_road(shortcut::expanded_place_sums)) {
    return sum_before(own, offset);
  }
  const auto behind = std::partition_point(own.begin(), own.end(),
                                           [&](const insertion& at) { return at.offset < offset; });
  if (behind != own.end()) return places.sums_before[insertion_number_of(fragment, *behind)];
  const insertion& last = own.back();
  return places.sums_before[insertion_number_of(fragment, last)] + last.size;
}

void frag_keep_expanded_places(frag& fragment) {
  const std::span<const insertion> own = frag_insertions(fragment);
  if (places.sums_before.size() < places.count) {
    places.sums_before.resize(places.count);
    places.expanded_counts.resize(places.count);
  }
  const uint32_t first = fragment.first_insertion;
  uint32_t sum = 0;
  for (size_t index = 0; index < own.size(); ++index) {
    places.sums_before[first + index] = static_cast<uint16_t>(sum);
    sum += own[index].size;
  }
  kel_check(sum == fragment.inserted);
  places.expanded_counts[first] = fragment.insertion_count;
  fragment.fixed_size += fragment.inserted;
  fragment.insertion_count = 0;
  fragment.inserted = 0;
  fragment.is_expanded = true;
}

kel_value frag_places_unexpanded_offset(const frag& fragment, kel_value byte) {
  kel_value in_front = 0;
  for (const insertion& place : places_of(fragment)) {
    if (place.offset + in_front + place.size > byte) break;
    in_front += place.size;
  }
  const kel_value offset = byte - in_front;
  kel_check(offset + frag_places_inserted_before(fragment, offset) == byte);
  return offset;
}

size_t frag_insertion_room(const frag& fragment) {
  const std::span<const insertion> own = frag_insertions(fragment);
  return std::accumulate(own.begin(), own.end(), size_t{0},
                         [](size_t sum, const insertion& place) { return sum + place.room; });
}

uint32_t insertions_made() { return places.count; }

}  // namespace kel
