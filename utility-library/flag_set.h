// A word of flags that mixes only with flags of its own kind. The tag is any type, and serves only
// to tell one kind from another:
//
//   using window_flags = FlagSet<struct window_tag>;
//   inline constexpr window_flags WINDOW_OPEN{0x1};

#pragma once

#include <cstdint>

namespace util {

template <typename Tag, typename Word = uint32_t>
class FlagSet {
 public:
  constexpr FlagSet() = default;
  constexpr explicit FlagSet(Word bits) : bits_(bits) {}

  constexpr Word bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }

  // Whether at least one of the flags is set.
  constexpr bool has(FlagSet flags) const { return (bits_ & flags.bits_) != 0; }
  constexpr bool has_all(FlagSet flags) const { return (bits_ & flags.bits_) == flags.bits_; }

  constexpr void set(FlagSet flags, bool on = true) { *this = on ? *this | flags : without(flags); }
  constexpr void clear(FlagSet flags) { *this = without(flags); }
  constexpr FlagSet without(FlagSet flags) const { return of(bits_ & ~flags.bits_); }

  constexpr FlagSet operator|(FlagSet other) const { return of(bits_ | other.bits_); }
  constexpr FlagSet operator&(FlagSet other) const { return of(bits_ & other.bits_); }
  constexpr FlagSet operator^(FlagSet other) const { return of(bits_ ^ other.bits_); }
  constexpr FlagSet& operator|=(FlagSet other) { return *this = *this | other; }
  constexpr FlagSet& operator&=(FlagSet other) { return *this = *this & other; }
  constexpr bool operator==(const FlagSet&) const = default;

 private:
  static constexpr FlagSet of(auto bits) { return FlagSet{static_cast<Word>(bits)}; }

  Word bits_ = 0;
};

}  // namespace util
