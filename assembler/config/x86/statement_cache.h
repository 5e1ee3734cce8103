// Compilers write the same few instructions over and over. One that holds only registers and plain
// numbers always gives the same bytes, so those are kept under its text and it is encoded only
// once.
//
// One that names a label gives the same bytes too, and the same fixup or branch, whatever the
// label. Its text with the name taken out is the key, and the name is put back into the fixup.
// That holds only while a name means nothing but a place: the name must be no register, number or
// operator word, the encoding must not look at the symbol, and the symbol must be one whose
// reference the parser keeps as it is.
//
// One that differs from another only in its numbers mostly differs only in the bytes those
// numbers are written to. A number's value also picks the form, though: a displacement of 0 may be
// left out, one that fits a signed byte takes one byte, `int $3` and a shift by 1 have forms of
// their own. So the key keeps a class of each number, which decides all that a value can decide,
// and the entry keeps where each number's bytes went.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "assembler/config/x86/encoding/instruction_bytes.h"
#include "assembler/name_words.h"
#include "assembler/settings_count.h"
#include "utility-library/bytes.h"

namespace kel {
struct symbol;
}

namespace kel::x86 {

// Where a new entry goes in its set. One made by a fresh encoding goes in front, and pushes out
// the way used longest ago. One that a cheaper road could make again goes in place of that way,
// so that the texts that come only once push out only each other.
enum class cache_place : uint8_t { front, back };

// The ways of the set that a key falls in, kept in the order of their use, the one used last
// first. A key met again is mostly met soon, so a hit mostly takes one look. An entry made under
// other settings keeps another count of them, and matches no key.
template <typename Entry>
class CacheSet {
 public:
  static constexpr size_t ways = Entry::ways;

  // Entries are made under the count of the settings when the set is taken, before the
  // instruction is read, so that a setting that it changes leaves them unused.
  explicit CacheSet(Entry* first_way, uint64_t made_under = SettingsCount::now())
      : ways_(first_way), made_under_(made_under) {}

  uint64_t made_under() const { return made_under_; }
  Entry& first() const { return ways_[0]; }

  // The entry of the key, which is then the first way; null if there is none.
  const Entry* find(std::string_view key) const {
    if (ways_[0].holds(key, made_under_)) [[likely]] {
      return ways_;
    }
    return find_behind_first(key);
  }

  // The same for a key that the first way does not hold.
  const Entry* find_behind_first(std::string_view key) const { return find_from<1>(key); }

  // The way for the entry of a key that the set does not hold.
  Entry& room_for_new(cache_place place) const {
    if (place == cache_place::back) return ways_[ways - 1];
    move_back<ways - 1>();
    return ways_[0];
  }

 private:
  template <size_t way>
  const Entry* find_from(std::string_view key) const {
    if constexpr (way == ways) {
      return nullptr;
    } else {
      if (!ways_[way].holds(key, made_under_)) return find_from<way + 1>(key);
      const Entry found = ways_[way];
      move_back<way>();
      ways_[0] = found;
      return ways_;
    }
  }

  // Moves the first `count` ways back by one, over the one behind them. One copy of a whole entry
  // at a time, of a size known here, needs no call.
  template <size_t count>
  void move_back() const {
    move_back(std::make_index_sequence<count>{});
  }
  template <size_t... n>
  void move_back(std::index_sequence<n...> /*unused*/) const {
    constexpr size_t count = sizeof...(n);
    ((ways_[count - n] = ways_[count - n - 1]), ...);
  }

  Entry* ways_;
  uint64_t made_under_;
};

// The place for one statement, which it shares with a few others.
class CachedStatement {
 public:
  // There are 2 to the power of this many sets, of so many ways each.
  static constexpr unsigned set_bits = 13;
  static constexpr size_t ways = 2;

  // Inline, as every instruction asks for its set. The slots of all caches are made together.
  static CacheSet<CachedStatement> set_for(std::string_view text) {
    CachedStatement* const slots = first_slot != nullptr ? first_slot : allocate_slots();
    return CacheSet<CachedStatement>{&slots[(hash_by_words(text) >> (32 - set_bits)) * ways]};
  }

  // Gives the memory of the caches back, with what they hold, once no more instructions come.
  static void release_all();

  bool holds(std::string_view text, uint64_t settings_count) const {
    return made_under_ == settings_count && equal_by_words(text, {text_.data(), text_size_});
  }
  util::Bytes bytes() const { return {bytes_.data(), byte_count_}; }

  // Does nothing if the text or the bytes are too long.
  static void store(CacheSet<CachedStatement> set, cache_place place, std::string_view text,
                    util::Bytes bytes);

 private:
  friend class CachedSymbolicStatement;
  friend class CachedNumberedStatement;

  static inline constinit CachedStatement* first_slot = nullptr;  // null until the caches are made
  static CachedStatement* allocate_slots();

  // Sized so that a slot is one line of the processor's cache. A zeroed slot was made under the
  // count 0, which never comes.
  uint64_t made_under_ = 0;
  uint8_t text_size_ = 0;
  uint8_t byte_count_ = 0;
  std::array<uint8_t, 12> bytes_{};
  std::array<char, 42> text_{};
};

// The blank behind the mnemonic, or npos if there are no operands. Each scan below starts there,
// and takes it from the caller that has found it already.
size_t start_of_operands(std::string_view text);

// An instruction's text cut at the one name among its operands.
struct named_operand_text {
  std::string_view before;
  std::string_view name;
  std::string_view after;
};

// Where the scan for a name saw a digit begin a token outside parentheses, which is where a
// number that the key of numbers takes out can begin. When the scan meets no name, the key is made
// from these without a second walk over the operands. They serve only if the scan went through
// them all and met nothing that the key reads otherwise: a digit right behind the '%' or a '$' of
// a register, as in "%12" or "%a$5", where the key sees a number; a register that reaches past its
// word, as "st(1)" does in Intel syntax; a mark of the key's own. Else the key walks the text
// itself.
class NumberSites {
 public:
  static constexpr size_t capacity = 8;

  void add(size_t at) {
    if (count_ < capacity) at_[count_] = static_cast<uint32_t>(at);
    ++count_;
  }
  void give_up() { is_given_up_ = true; }
  // Called when the scan has gone through every operand and found no name.
  void close() { is_complete_ = !is_given_up_ && count_ <= capacity; }

  bool is_complete() const { return is_complete_; }
  // Only for sites that are complete, which hold no more than their capacity.
  std::span<const uint32_t> sites() const { return std::span{at_}.first(count_); }

 private:
  std::array<uint32_t, capacity> at_;
  size_t count_ = 0;
  bool is_given_up_ = false;
  bool is_complete_ = false;
};

// Null when the operands hold no name, or more than one, or anything that could mean something
// else in another statement: a local label's number, a relocation suffix, a quoted name, a
// decoration, the location counter. Only for AT&T operands, in which registers are marked.
std::optional<named_operand_text> find_named_operand(std::string_view text, size_t operands,
                                                     NumberSites& sites);
inline std::optional<named_operand_text> find_named_operand(std::string_view text) {
  NumberSites sites;
  return find_named_operand(text, start_of_operands(text), sites);
}

// The same for Intel operands, in which each word is looked up as a register and as an operator
// such as "offset" or "dword ptr", and the name is the one word that is neither. Only while no
// symbol can be equated to a register.
std::optional<named_operand_text> find_intel_named_operand(std::string_view text, size_t operands,
                                                           NumberSites& sites);
inline std::optional<named_operand_text> find_intel_named_operand(std::string_view text) {
  NumberSites sites;
  return find_intel_named_operand(text, start_of_operands(text), sites);
}

// Where the symbol is. The bytes do not depend on it today; this keeps them from starting to.
enum class symbol_place : uint8_t { undefined, this_section, other_section };

// Whether a reference to the symbol is parsed as the symbol itself, and where it lies.
std::optional<symbol_place> place_of_plain_symbol(const symbol* sym);

// What an instruction with a named operand left: its bytes, with a field for the fixup, or the
// opcode of a branch that relaxation will settle.
struct symbolic_output {
  util::Bytes bytes;
  const open_field* field;     // its value refers to the symbol; null for a branch
  const relaxable_jump* jump;  // the branch's target is the symbol; null for a field
};

// The key of a statement with a named operand: its text with a mark in place of the name, which
// tells where the symbol is. A branch to a label before it and one to a label after it then keep
// apart, and do not push each other out of their slot.
class SymbolicKey {
 public:
  // Empty if the text is too long.
  SymbolicKey(const named_operand_text& text, symbol_place place);
  std::string_view text() const { return {text_.data(), size_}; }

 private:
  static constexpr size_t capacity = 90;
  std::array<char, capacity> text_;
  size_t size_ = 0;
};

class CachedSymbolicStatement {
 public:
  // A statement with a named operand has far fewer keys than plain ones have texts.
  static constexpr unsigned set_bits = 9;
  static constexpr size_t ways = 2;

  static CacheSet<CachedSymbolicStatement> set_for(std::string_view key) {
    if (first_slot == nullptr) CachedStatement::allocate_slots();
    return CacheSet<CachedSymbolicStatement>{
        &first_slot[(hash_by_words(key) >> (32 - set_bits)) * ways]};
  }

  bool holds(std::string_view key, uint64_t settings_count) const {
    return made_under_ == settings_count && equal_by_words(key, {text_.data(), text_size_});
  }

  // Does nothing if the key or the bytes are too long.
  static void store(CacheSet<CachedSymbolicStatement> set, std::string_view key,
                    const symbolic_output& output);

  // Writes what was stored, referring to `sym`, with the line row of the instruction as
  // `output_known_bytes` gives it.
  void output(symbol& sym) const;

 private:
  friend class CachedStatement;
  static inline constinit CachedSymbolicStatement* first_slot = nullptr;

  enum class kind : uint8_t { field, jump };

  // Sized so that a slot is two lines of the processor's cache.
  uint64_t made_under_ = 0;
  kel_value offset_ = 0;  // the fixup's or the branch's, beside the symbol
  uint32_t jump_state_ = 0;
  qiv::qiv_reloc_code code_ = qiv::QIV_RELOC_NONE;
  kind kind_ = kind::field;
  uint8_t text_size_ = 0;
  uint8_t byte_count_ = 0;
  uint8_t field_at_ = 0;
  uint8_t field_size_ = 0;
  bool pc_relative_ = false;
  bool is_signed_ = false;
  bool is_relaxable_load_ = false;
  std::array<uint8_t, 15> bytes_{};
  std::array<char, 84> text_{};
};

// An instruction's text with each number that is the whole of an operand's value or displacement
// taken out, and put back as a mark and the class of its value. Numbers of the few values that
// have forms of their own stay as they are.
class NumberedKey {
 public:
  static constexpr size_t max_numbers = 4;

  // Empty when no number is taken out, or when the text holds a number that the key cannot stand
  // for: one in an expression, or one that the operand parser would not read as a plain number.
  NumberedKey(std::string_view text, size_t operands);
  explicit NumberedKey(std::string_view text) : NumberedKey(text, start_of_operands(text)) {}

  // The same key, from where a scan for a name that found none saw numbers begin.
  NumberedKey(std::string_view text, size_t operands, const NumberSites& sites) {
    if (sites.is_complete()) {
      take_numbers_at(text, operands, sites);
    } else {
      walk(text, operands);
    }
  }

  std::string_view text() const { return {text_.data(), size_}; }
  std::span<const kel_value> numbers() const { return std::span{numbers_}.first(number_count_); }

 private:
  void fail() { size_ = 0; }
  void walk(std::string_view text, size_t operands);
  void take_numbers_at(std::string_view text, size_t operands, const NumberSites& sites);
  bool append(std::string_view piece);
  bool take_number(std::string_view text, size_t& at);
  bool take_number_at(std::string_view text, size_t& copied, size_t& at);
  void finish(std::string_view text, size_t copied);

  static constexpr size_t capacity = 99;
  std::array<char, capacity> text_;
  size_t size_ = 0;
  std::array<kel_value, max_numbers> numbers_{};
  size_t number_count_ = 0;
};

class CachedNumberedStatement {
 public:
  static constexpr unsigned set_bits = 11;
  static constexpr size_t ways = 2;

  static CacheSet<CachedNumberedStatement> set_for(std::string_view key) {
    if (first_slot == nullptr) CachedStatement::allocate_slots();
    return CacheSet<CachedNumberedStatement>{
        &first_slot[(hash_by_words(key) >> (32 - set_bits)) * ways]};
  }

  bool holds(std::string_view key, uint64_t settings_count) const {
    return made_under_ == settings_count && equal_by_words(key, {text_.data(), text_size_});
  }

  // Does nothing unless each of the key's numbers went whole into one field of its own, which no
  // other of them could have gone to, or if the key or the bytes are too long.
  static void store(CacheSet<CachedNumberedStatement> set, const NumberedKey& key,
                    util::Bytes bytes, std::span<const number_field> fields);

  // The stored bytes with the key's numbers written in, or nothing if one of them is too wide for
  // its field, which takes the warning of a fresh encoding.
  util::Bytes output_into(const NumberedKey& key, std::span<uint8_t, 15> bytes) const;

 private:
  friend class CachedStatement;
  static inline constinit CachedNumberedStatement* first_slot = nullptr;

  uint64_t made_under_ = 0;
  uint8_t text_size_ = 0;
  uint8_t byte_count_ = 0;
  std::array<number_field, NumberedKey::max_numbers> fields_{};
  std::array<uint8_t, 15> bytes_{};
  std::array<char, 95> text_{};  // so that a slot is two lines of the processor's cache
};

static_assert(sizeof(CachedStatement) == 64);
static_assert(sizeof(CachedSymbolicStatement) == 2 * 64);
static_assert(sizeof(CachedNumberedStatement) == 2 * 64);

}  // namespace kel::x86
