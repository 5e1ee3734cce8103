#include "assembler/config/x86/statement_cache.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "assembler/config/x86/encoding/jumps.h"
#include "assembler/config/x86/matching/value_sizes.h"
#include "assembler/config/x86/syntax/characters.h"
#include "assembler/config/x86/syntax/intel_words.h"
#include "assembler/config/x86/syntax/register_names.h"
#include "assembler/debug/dwarf_lines.h"
#include "assembler/expressions/expression_fixups.h"
#include "assembler/fragments/fixup.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/byte_scan.h"
#include "assembler/input/cursor.h"
#include "assembler/symbols/symbol.h"
#include "utility-library/memory.h"

namespace kel::x86 {
namespace {

// Stand for the name in a key, one for each place of the symbol. A text that holds one is not
// cached.
constexpr char first_name_mark = '\x01';
constexpr char last_name_mark = first_name_mark + static_cast<char>(symbol_place::other_section);

// The slots take over a megabyte, which a large source fills. They serve only while the
// source is read, so they are given back before the object is written, when memory peaks. Zeroed
// memory is a set of empty slots, and the system hands it out a page at a time as it is touched.
// A set of the plain cache is two lines of the processor's cache, which it fetches together when
// they start at a multiple of their size.
template <typename Entry>
using slots_of = std::array<Entry, Entry::ways << Entry::set_bits>;

struct cache_slots {
  slots_of<CachedStatement> plain;
  slots_of<CachedSymbolicStatement> symbolic;
  slots_of<CachedNumberedStatement> numbered;
};

constexpr size_t set_alignment = 2 * 64;

constinit struct {
  void* memory = nullptr;
  cache_slots* slots = nullptr;
} cache;

cache_slots& slots() {
  if (cache.slots == nullptr) {
    cache.memory = util::calloc_or_exit(1, sizeof(cache_slots) + set_alignment);
    const auto address = reinterpret_cast<uintptr_t>(cache.memory);
    cache.slots =
        reinterpret_cast<cache_slots*>((address + set_alignment - 1) & ~(set_alignment - 1));
  }
  return *cache.slots;
}

// Copies the few bytes of a key or an encoding a word at a time, the last word overlapping the
// one before it, which for so few is cheaper than a call.
template <typename Byte>
[[gnu::always_inline]] inline void copy_short(std::span<const Byte> from, Byte* to) {
  const size_t size = from.size();
  const auto move = [&]<typename Word>(Word, size_t at) {
    Word word = 0;
    std::memcpy(&word, from.data() + at, sizeof word);
    std::memcpy(to + at, &word, sizeof word);
  };
  if (size >= sizeof(uint64_t)) {
    for (size_t at = 0; at + sizeof(uint64_t) < size; at += sizeof(uint64_t)) move(uint64_t{}, at);
    move(uint64_t{}, size - sizeof(uint64_t));
  } else if (size >= sizeof(uint32_t)) {
    move(uint32_t{}, 0);
    move(uint32_t{}, size - sizeof(uint32_t));
  } else if (size >= sizeof(uint16_t)) {
    move(uint16_t{}, 0);
    move(uint16_t{}, size - sizeof(uint16_t));
  } else if (size != 0) {
    to[0] = from[0];
  }
}

[[gnu::always_inline]] inline void copy_short(std::string_view from, char* to) {
  copy_short(std::span{from}, to);
}

// Names the expression parser reads as something other than a symbol of that name.
bool is_special_name(std::string_view name) {
  return name.front() == '.' || name.front() == '$' || name == "_GLOBAL_OFFSET_TABLE_";
}

// A number that means the same in every statement: not "1b" or "2f", which name local labels,
// and not one with a dollar, which names a dollar label.
bool is_plain_number(std::string_view token) {
  const bool is_hex = token.size() > 1 && (token[1] == 'x' || token[1] == 'X');
  const char last = token.back();
  if (!is_hex && (last == 'b' || last == 'B' || last == 'f' || last == 'F')) return false;
  return std::all_of(token.begin() + (is_hex ? 2 : 0), token.end(),
                     [](char c) { return util::is_hex_digit(c); });
}

// Characters that keep a text out of the caches in either syntax: the marks that the keys use,
// quotes, braces of decorations, an '@' that may begin a relocation suffix, a '?' that some
// settings let into names, and a backslash.
constexpr bool is_refused_in_operands(int c) {
  return (c >= first_name_mark && c <= last_name_mark) ||
         std::string_view{"\"'?@{}\\"}.find(static_cast<char>(c)) != std::string_view::npos;
}

// Stands for a number in a key, with its class behind it. A text that holds one is not cached.
constexpr char number_mark = '\x05';

// What a character begins among an instruction's operands. Parentheses and the number mark are
// signs like the others to the scan for a name, but they count for the key of numbers.
enum class token : uint8_t {
  other,
  separator,
  indirect,
  dollar,
  register_,
  number,
  refused,
  open,
  close,
  number_mark
};

constexpr auto token_kinds = util::make_byte_table<token>([](int c) {
  if (is_refused_in_operands(c) || c == '[') return token::refused;
  switch (c) {
    case ' ':
    case ',': return token::separator;
    case '*': return token::indirect;
    case '$': return token::dollar;
    case '%': return token::register_;
    case '(': return token::open;
    case ')': return token::close;
    case number_mark: return token::number_mark;
    default: return util::is_digit(c) ? token::number : token::other;
  }
});

// What a character begins among the operands of Intel syntax. A word there is a name only when
// it is neither a register nor an operator.
enum class intel_token : uint8_t {
  other,
  word,
  register_,
  number,
  refused,
  open,
  close,
  number_mark
};

constexpr auto intel_token_kinds = util::make_byte_table<intel_token>([](int c) {
  if (is_refused_in_operands(c)) return intel_token::refused;
  switch (c) {
    case '%': return intel_token::register_;
    case '$':
    case '.':
    case '_': return intel_token::word;
    case '(': return intel_token::open;
    case ')': return intel_token::close;
    case number_mark: return intel_token::number_mark;
    default: break;
  }
  if (util::is_digit(c)) return intel_token::number;
  return util::is_letter(c) || c >= 0x80 ? intel_token::word : intel_token::other;
});

// The characters that go on a name, as the reader knows them, except an '@', which may begin a
// relocation suffix inside a name, and a '?', which some settings add. Either is refused as a
// token of its own.
constexpr auto name_chars = util::make_byte_table<bool>([](int c) {
  return util::is_letter(c) || util::is_digit(c) || c == '$' || c == '.' || c == '_' || c >= 0x80;
});

template <typename Char>
Char* end_of_name(Char* at, const char* end) {
  while (at < end && name_chars[static_cast<uint8_t>(*at)]) ++at;
  return at;
}

// The end of a register's name, as `end_of_name`. To the key of numbers, a digit right behind the
// '%' or a '$' begins a number, as in "%12" or "%a$5". Register names hold neither, and the name is
// first read as far as a '$'.
constexpr auto name_chars_but_dollar =
    util::make_byte_table<bool>([](int c) { return c != '$' && name_chars[c]; });

const char* end_of_register_token(const char* at, const char* end, NumberSites& sites) {
  if (at < end && util::is_digit(*at)) sites.give_up();
  while (at < end && name_chars_but_dollar[static_cast<uint8_t>(*at)]) ++at;
  if (at == end || *at != '$') return at;
  sites.give_up();
  return end_of_name(at, end);
}

// The end of the number that starts at `start`, or null if it is not a plain one. Most are decimal
// digits and nothing else, which need no second look.
template <typename Char>
Char* end_of_plain_number(Char* start, const char* end) {
  Char* at = start + 1;
  while (at < end && util::is_digit(*at)) ++at;
  if (at == end || !name_chars[static_cast<uint8_t>(*at)]) return at;
  at = end_of_name(at, end);
  return is_plain_number({start, static_cast<size_t>(at - start)}) ? at : nullptr;
}

std::optional<named_operand_text> cut_at_name(std::string_view text, const char* name,
                                              const char* name_end) {
  const std::string_view found{name, static_cast<size_t>(name_end - name)};
  if (is_special_name(found)) return std::nullopt;
  const char* const end = text.data() + text.size();
  return named_operand_text{{text.data(), static_cast<size_t>(name - text.data())},
                            found,
                            {name_end, static_cast<size_t>(end - name_end)}};
}

char* end_of_parsed_register(char* word, const char* word_end) {
  const parsed_register parsed = parse_register_operand(word);
  return parsed && parsed.end >= word_end ? parsed.end : nullptr;
}

// What a word among Intel operands was last found to be, by its letters. Instructions name the
// same few registers, operators and labels over and over, and this spares the register parser and
// the operator tables most of them. An entry serves only under the settings it was made under, as
// the slots do.
enum class word_kind : uint8_t { register_, type, operator_, name };

struct known_word {
  uint64_t made_under = 0;
  uint64_t letters = 0;
  word_kind kind = word_kind::name;
};

constexpr unsigned known_word_bits = 7;
constinit std::array<known_word, 1U << known_word_bits> known_words{};

// Where a word is kept, by its letters.
known_word& known_word_slot(uint64_t letters) {
  constexpr uint64_t golden_ratio = 0x9e3779b97f4a7c15;
  return known_words[letters * golden_ratio >> (64 - known_word_bits)];
}

// A word among Intel operands: from `start` to `end`, and its characters one to a byte, the first
// lowest, which are there only for a word as short as a register's name.
struct operand_word {
  char* start;
  char* end;
  const char* text_end;
  uint64_t letters;

  size_t size() const { return end - start; }
};

// Its letters are needed only for a word as short as a register's name, and most are taken at one
// go from the word of memory that ends with it.
operand_word read_word(char* start, std::string_view text) {
  const char* const text_end = text.data() + text.size();
  char* const end = end_of_name(start + 1, text_end);
  const auto size = static_cast<size_t>(end - start);
  uint64_t letters = 0;
  if (size > max_register_name) return {start, end, text_end, letters};
  if (std::endian::native == std::endian::little &&
      static_cast<size_t>(end - text.data()) >= sizeof letters) {
    std::memcpy(&letters, end - sizeof letters, sizeof letters);
    return {start, end, text_end, letters >> CHAR_BIT * (sizeof letters - size)};
  }
  for (size_t n = 0; n < size; ++n) {
    letters |= uint64_t{static_cast<uint8_t>(start[n])} << CHAR_BIT * n;
  }
  return {start, end, text_end, letters};
}

// The letters that a word is known by, or 0 if what it is may depend on what is around it. What
// the parser makes of a word depends on the character behind it only where that could go on a
// name, and "st" may take a number behind it, which is no part of the word. Only what is in the
// register table counts, as equates are not looked up here.
uint64_t key_of(const operand_word& word) {
  if (target.allow_pseudo_reg || word.size() > max_register_name ||
      identifier_chars.has(*word.end) ||
      util::equal_ignoring_case({word.start, word.size()}, "st")) {
    return 0;
  }
  return word.letters;
}

// The end of the register that the word names, reaching past it for "st(1)"; null if the word is
// none. A longer word is no register, even if it starts with the letters of one: they would have
// to end where no name can go on.
char* end_of_register(const operand_word& word) {
  if (!target.allow_pseudo_reg && word.size() > max_register_name) return nullptr;
  return end_of_parsed_register(word.start, word.end);
}

// What the word is, and the end of the register or the operator, reaching past "ptr" behind a
// type word.
struct read_intel_word {
  word_kind kind;
  const char* end;
};

// The end of the " ptr" behind a type word, or the word's end if there is none. Nearly always the
// letters are inside the text, and a compare in place spares the call.
const char* end_of_known_ptr(const operand_word& word) {
  constexpr std::string_view ptr = " ptr";
  constexpr char case_bit = 0x20;
  const char* const end = word.end;
  if (static_cast<size_t>(word.text_end - end) < ptr.size()) return end_of_ptr(end);
  // The case bit turns only the upper case letter into the lower case one of " ptr".
  const bool is_ptr = end[0] == ptr[0] && (end[1] | case_bit) == ptr[1] &&
                      (end[2] | case_bit) == ptr[2] && (end[3] | case_bit) == ptr[3];
  return is_ptr && !is_name_part(end[ptr.size()]) ? end + ptr.size() : end;
}

read_intel_word kind_of_word(const operand_word& word) {
  const uint64_t letters = key_of(word);
  known_word* const known = letters != 0 ? &known_word_slot(letters) : nullptr;
  if (known != nullptr && known->made_under == SettingsCount::now() && known->letters == letters) {
    if (known->kind != word_kind::type) return {known->kind, word.end};
    return {word_kind::type, end_of_known_ptr(word)};
  }
  read_intel_word found{word_kind::name, word.end};
  if (char* const register_end = end_of_register(word)) {
    found = {word_kind::register_, register_end};
  } else if (const char* const word_end = end_of_intel_word(word.start, word.end)) {
    const bool is_type = intel_type_size({word.start, word.size()}).has_value();
    found = {is_type ? word_kind::type : word_kind::operator_, word_end};
  }
  const bool ends_with_word = found.kind != word_kind::register_ || found.end == word.end;
  if (known != nullptr && ends_with_word) {
    *known = {SettingsCount::now(), letters, found.kind};
  }
  return found;
}

// What comes before a number that the key may take out: a blank or comma before an operand, the
// dollar of an immediate, a minus sign, or the start or plus of an Intel address.
constexpr auto number_openers = util::make_byte_table<bool>(
    [](int c) { return c == ' ' || c == ',' || c == '$' || c == '-' || c == '+' || c == '['; });

// What may come after it: the end of the operand or of the address, or a base register.
constexpr auto number_closers =
    util::make_byte_table<bool>([](int c) { return c == ',' || c == '(' || c == ']'; });

// What the scan for numbers stops at.
enum class scanned : uint8_t { other, digit, open, close, refused };

constexpr auto number_scan = util::make_byte_table<scanned>([](int c) {
  if (c == number_mark) return scanned::refused;
  if (c == '(') return scanned::open;
  if (c == ')') return scanned::close;
  return util::is_digit(c) ? scanned::digit : scanned::other;
});

constexpr bool vector_finds_every_stop() {
  for (int c = 0; c < 256; ++c) {
    const bool stops = number_scan[c] != scanned::other;
    if (stops != byte_scan::stops_number_scan(static_cast<uint8_t>(c), number_mark)) return false;
  }
  return true;
}
static_assert(vector_finds_every_stop(), "the vector scan must stop where the table does");

// Where the scan for numbers stops, found for the characters from `start` on a vector at a time,
// as far as a bit for each fits a word, and only where a vector fits inside the text. Most of an
// instruction's text is registers and signs, which the scan passes over.
class NumberStops {
 public:
  NumberStops(std::string_view text, size_t start) : text_(text), start_(start) {
    constexpr size_t vector_size = byte_scan::vector_size;
    if (start >= text.size() || text.size() - start < vector_size) return;
    covered_ = std::min(text.size() - start, max_covered);
    for (size_t at = 0; at < covered_; at += vector_size) {
      // The last vector ends with the text, and its characters before `at` are covered already.
      const size_t load_at = std::min(start + at, text.size() - vector_size);
      const uint32_t stops = byte_scan::number_scan_stops(text.data() + load_at, number_mark);
      mask_ |= uint64_t{stops >> (start + at - load_at)} << at;
    }
  }

  // The first character from `at` on that the scan stops at, or the end of the text.
  size_t next(size_t at) const {
    if (at - start_ < covered_) {
      if (const uint64_t rest = mask_ >> (at - start_)) return at + std::countr_zero(rest);
      at = start_ + covered_;
    }
    while (at < text_.size() && number_scan[static_cast<uint8_t>(text_[at])] == scanned::other) {
      ++at;
    }
    return at;
  }

 private:
  static constexpr size_t max_covered = 64;

  std::string_view text_;
  size_t start_;
  size_t covered_ = 0;  // how many characters from `start_` on the mask stands for
  uint64_t mask_ = 0;
};

// As many digits as the operand parser reads as a plain number.
constexpr size_t max_plain_digits = 9;

// A displacement of 0 is left out, a shift by 1 and `int $3` have forms of their own.
bool has_form_of_its_own(kel_value value) { return value == 0 || value == 1 || value == 3; }

// What matching and encoding ask of a value: whether it fits a signed byte, which decides all the
// rest; else whether it fits an unsigned byte or a word, whether it is negative, and whether it
// fits a signed byte once read as a signed word, as it is in an operation on bytes or words.
char class_of(kel_value value) {
  if (fits_in_signed_byte(value)) return '@';
  const auto as_word = static_cast<int16_t>(value);
  const bool is_short_word = value <= UINT16_MAX && as_word >= INT8_MIN && as_word <= INT8_MAX;
  const unsigned bits = 1U | unsigned{value <= UINT8_MAX} << 1U |
                        unsigned{fits_in_word(value)} << 2U | unsigned{as_signed(value) < 0} << 3U |
                        unsigned{is_short_word} << 4U;
  return static_cast<char>('@' + bits);
}

// Whether the value goes into a field of `size` bytes without being cut, and so without a
// warning.
bool fits_in_field(kel_value value, unsigned size) {
  if (size >= sizeof value) return true;
  const kel_value high = ~((kel_value{1} << 8 * size) - 1);
  return (value & high) == 0 || (value & high) == high;
}

bool holds_number(util::Bytes bytes, const number_field& field, kel_value value) {
  const auto written =
      static_cast<kel_value>(util::load_little_endian(&bytes[field.offset], field.size));
  const kel_value kept =
      field.size >= sizeof value ? ~kel_value{0} : (kel_value{1} << 8 * field.size) - 1;
  return fits_in_field(value, field.size) && written == (value & kept);
}

// Whether a minus and the blank at `blank` come before the text from there on.
bool follows_sign(std::string_view text, size_t blank) {
  return blank >= 1 && blank < text.size() && text[blank] == ' ' && text[blank - 1] == '-';
}

// Whether a digit is part of a word, as in "%xmm1", or of an address's base and index, as in
// "(%eax,%ebx,4)" or "st(1)", and so stays in the key.
bool is_inside_word(char before, int depth) {
  return depth > 0 || before == '*' || before == '(' ||
         (before != '$' && name_chars[static_cast<uint8_t>(before)]);
}

}  // namespace

// A mnemonic is a few letters, fewer than a call to the library's search would cost, and most fit
// the first word of the text.
size_t start_of_operands(std::string_view text) {
  size_t at = 0;
  if (std::endian::native == std::endian::little && text.size() >= sizeof(uint64_t)) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highs = ones << (CHAR_BIT - 1);
    uint64_t word = 0;
    std::memcpy(&word, text.data(), sizeof word);
    // Where the blank was, the byte is zero and borrows its high bit. A borrow may reach the bytes
    // behind it, but the lowest high bit is the first blank's.
    const uint64_t blanks = word ^ (ones * ' ');
    const uint64_t found = (blanks - ones) & ~blanks & highs;
    if (found != 0) return std::countr_zero(found) / CHAR_BIT;
    at = sizeof word;
  }
  for (; at < text.size(); ++at) {
    if (text[at] == ' ') return at;
  }
  return std::string_view::npos;
}

void CachedStatement::release_all() {
  std::free(cache.memory);
  cache = {};
  first_slot = nullptr;
  CachedSymbolicStatement::first_slot = nullptr;
  CachedNumberedStatement::first_slot = nullptr;
}

CachedStatement* CachedStatement::allocate_slots() {
  cache_slots& all = slots();
  CachedSymbolicStatement::first_slot = all.symbolic.data();
  CachedNumberedStatement::first_slot = all.numbered.data();
  first_slot = all.plain.data();
  return first_slot;
}

void CachedStatement::store(CacheSet<CachedStatement> set, cache_place place, std::string_view text,
                            util::Bytes bytes) {
  if (text.size() > std::tuple_size_v<decltype(text_)> ||
      bytes.size() > std::tuple_size_v<decltype(bytes_)>) {
    return;
  }
  CachedStatement& entry = set.room_for_new(place);
  entry.made_under_ = set.made_under();
  entry.text_size_ = text.size();
  entry.byte_count_ = bytes.size();
  copy_short(text, entry.text_.data());
  copy_short(bytes, entry.bytes_.data());
}

// Both scans note where a number may begin, and close the sites only when they reach the end
// without a name; where they stop early, the key of numbers walks the text itself.
std::optional<named_operand_text> find_named_operand(std::string_view text, size_t operands,
                                                     NumberSites& sites) {
  if (operands == std::string_view::npos) return std::nullopt;
  const char* const end = text.data() + text.size();
  const char* name = nullptr;
  const char* name_end = nullptr;
  bool at_operand_start = true;
  int depth = 0;
  for (const char* at = text.data() + operands; at < end;) {
    const char* const start = at++;
    switch (token_kinds[static_cast<uint8_t>(*start)]) {
      case token::separator: at_operand_start = true; continue;
      case token::indirect: continue;
      case token::refused: return std::nullopt;
      case token::register_: at = end_of_register_token(at, end, sites); break;
      case token::number:
        if (depth <= 0) sites.add(start - text.data());
        at = end_of_plain_number(start, end);
        if (at == nullptr) return std::nullopt;
        break;
      case token::open: ++depth; break;
      case token::close: --depth; break;
      case token::number_mark: sites.give_up(); break;
      case token::dollar:
        if (at_operand_start) break;  // an immediate
        [[fallthrough]];
      case token::other:
        if (!is_name_start(*start)) break;
        if (name != nullptr) return std::nullopt;
        name = start;
        at = name_end = end_of_name(at, end);
        break;
    }
    at_operand_start = false;
  }
  if (name != nullptr) return cut_at_name(text, name, name_end);
  sites.close();
  return std::nullopt;
}

// A word that is no name is a register, which is letters and digits, or an operator or type
// word, which is letters; so a digit in one is no number to the key, nor is one behind it. Only a
// register such as "st(1)" reaches past its word to what the key counts.
std::optional<named_operand_text> find_intel_named_operand(std::string_view text, size_t operands,
                                                           NumberSites& sites) {
  if (operands == std::string_view::npos) return std::nullopt;
  // The statement's own buffer, which the register parser reads but does not change.
  char* const start_of_text = const_cast<char*>(text.data());
  const char* const end = text.data() + text.size();
  const char* name = nullptr;
  const char* name_end = nullptr;
  int depth = 0;
  // The signs and blanks between tokens are passed over before a token is looked at.
  for (char* at = start_of_text + operands;;) {
    intel_token kind = intel_token::other;
    while (at < end &&
           (kind = intel_token_kinds[static_cast<uint8_t>(*at)]) == intel_token::other) {
      ++at;
    }
    if (at >= end) break;
    char* const start = at++;
    switch (kind) {
      case intel_token::other:  // passed over above
      case intel_token::refused: return std::nullopt;
      case intel_token::register_: {
        const parsed_register parsed = parse_register_name(start);
        if (!parsed) return std::nullopt;
        at = parsed.end;
        sites.give_up();  // rare, and it may reach past parentheses
        break;
      }
      case intel_token::number:
        if (depth <= 0) sites.add(start - text.data());
        at = end_of_plain_number(start, end);
        if (at == nullptr) return std::nullopt;
        break;
      case intel_token::open: ++depth; break;
      case intel_token::close: --depth; break;
      case intel_token::number_mark: sites.give_up(); break;
      case intel_token::word: {
        const operand_word word = read_word(start, text);
        const read_intel_word read = kind_of_word(word);
        at = start_of_text + (read.end - text.data());
        if (read.kind == word_kind::register_ && read.end != word.end) sites.give_up();
        if (read.kind != word_kind::name) break;
        if (name != nullptr) return std::nullopt;
        name = start;
        name_end = at;
        break;
      }
    }
  }
  if (name != nullptr) return cut_at_name(text, name, name_end);
  // A pseudo register, or a name equated to a register, may hold other characters.
  if (!target.allow_pseudo_reg && !target.register_equates_possible) sites.close();
  return std::nullopt;
}

std::optional<symbol_place> place_of_plain_symbol(const symbol* sym) {
  if (sym == nullptr) return symbol_place::undefined;
  constexpr symbol_state unsettled =
      SYMBOL_FORWARD_REF | SYMBOL_VOLATILE | SYMBOL_WEAKREF_ALIAS | SYMBOL_OF_EXPRESSION;
  const qiv::qiv_section* const section = S_GET_SEGMENT(*sym);
  if (!symbol_is_constant(*sym) || sym->state.has(unsettled) || section == absolute_section ||
      section == register_section || section == expression_section) {
    return std::nullopt;
  }
  if (!S_IS_DEFINED(*sym)) return symbol_place::undefined;
  return section == current_section ? symbol_place::this_section : symbol_place::other_section;
}

SymbolicKey::SymbolicKey(const named_operand_text& text, symbol_place place) {
  const size_t size = text.before.size() + 1 + text.after.size();
  if (size > capacity) return;
  char* const mark = std::copy(text.before.begin(), text.before.end(), text_.begin());
  *mark = static_cast<char>(first_name_mark + static_cast<char>(place));
  std::copy(text.after.begin(), text.after.end(), mark + 1);
  size_ = size;
}

void CachedSymbolicStatement::store(CacheSet<CachedSymbolicStatement> set, std::string_view key,
                                    const symbolic_output& output) {
  if (key.empty() || key.size() > std::tuple_size_v<decltype(text_)> ||
      output.bytes.size() > std::tuple_size_v<decltype(bytes_)>) {
    return;
  }
  CachedSymbolicStatement& entry = set.room_for_new(cache_place::front);
  entry.made_under_ = set.made_under();
  entry.text_size_ = key.size();
  entry.byte_count_ = output.bytes.size();
  copy_short(key, entry.text_.data());
  copy_short(output.bytes, entry.bytes_.data());
  if (output.jump != nullptr) {
    entry.kind_ = kind::jump;
    entry.jump_state_ = output.jump->state;
    entry.offset_ = output.jump->offset;
    entry.code_ = output.jump->code;
    return;
  }
  const open_field& field = *output.field;
  entry.kind_ = kind::field;
  entry.offset_ = field.value->add_number;
  entry.code_ = field.code;
  entry.field_at_ = field.offset;
  entry.field_size_ = field.size;
  entry.pc_relative_ = field.pc_relative;
  entry.is_signed_ = field.is_signed;
  entry.is_relaxable_load_ = field.is_relaxable_load;
}

void CachedSymbolicStatement::output(symbol& sym) const {
  dwarf2_emit_insn_line(0);
  const util::Bytes bytes{bytes_.data(), byte_count_};
  if (kind_ == kind::jump) {
    output_known_jump(bytes,
                      {.state = jump_state_, .target = &sym, .offset = offset_, .code = code_});
    return;
  }
  const uint8_t* const start = append_code(bytes);
  expression value = symbol_expression(sym, offset_);
  fixup& fix = fixup_new_expr(current_frag, frag_offset_of(start) + field_at_, field_size_, value,
                              pc_relative_, code_);
  fix.is_signed = is_signed_;
  fix.second_target_bit = is_relaxable_load_;
}

// Puts the text from `copied` on into the key, then the number at `at`, and moves both behind it.
inline bool NumberedKey::take_number_at(std::string_view text, size_t& copied, size_t& at) {
  if (!append(text.substr(copied, at - copied)) || !take_number(text, at)) {
    fail();
    return false;
  }
  copied = at;
  return true;
}

inline void NumberedKey::finish(std::string_view text, size_t copied) {
  if (number_count_ == 0 || !append(text.substr(copied))) fail();
}

NumberedKey::NumberedKey(std::string_view text, size_t operands) { walk(text, operands); }

// The digits that the walk passes over are inside a word or parentheses, where the sites hold
// none.
void NumberedKey::take_numbers_at(std::string_view text, size_t operands,
                                  const NumberSites& sites) {
  if (operands > capacity) return;
  size_t copied = 0;
  for (const size_t site : sites.sites()) {
    size_t at = site;
    if (is_inside_word(text[at - 1], 0)) continue;
    if (!take_number_at(text, copied, at)) return;
  }
  finish(text, copied);
}

void NumberedKey::walk(std::string_view text, size_t operands) {
  if (operands > capacity) return;  // also when there are no operands
  // The text is copied in pieces, between the numbers that are taken out.
  size_t copied = 0;
  int depth = 0;
  const NumberStops stops{text, operands};
  for (size_t at = stops.next(operands); at < text.size(); at = stops.next(at)) {
    switch (number_scan[static_cast<uint8_t>(text[at])]) {
      case scanned::other: ++at; continue;
      case scanned::open: ++depth, ++at; continue;
      case scanned::close: --depth, ++at; continue;
      case scanned::refused: fail(); return;
      case scanned::digit: break;
    }
    if (is_inside_word(text[at - 1], depth)) {
      ++at;
      continue;
    }
    if (!take_number_at(text, copied, at)) return;
  }
  finish(text, copied);
}

bool NumberedKey::append(std::string_view piece) {
  if (piece.size() > capacity - size_) return false;
  std::copy(piece.begin(), piece.end(), text_.begin() + size_);
  size_ += piece.size();
  return true;
}

// Reads the digits at `at`, with the minus sign before them, and puts them or a mark for them in
// the key.
bool NumberedKey::take_number(std::string_view text, size_t& at) {
  const char before = text[at - 1];
  if (!number_openers[static_cast<uint8_t>(before)]) return false;
  const size_t start = at;
  kel_value value = 0;
  for (; at < text.size() && util::is_digit(text[at]); ++at) value = value * 10 + (text[at] - '0');
  const size_t count = at - start;
  if (count > max_plain_digits || (text[start] == '0' && count > 1)) return false;
  if (at < text.size() && !number_closers[static_cast<uint8_t>(text[at])]) return false;
  // Intel addresses may have a blank between the sign and the number.
  const bool is_negative = before == '-' || (before == ' ' && follows_sign(text, start - 1));
  if (is_negative) value = -value;
  if (has_form_of_its_own(value)) return append(text.substr(start, count));
  if (number_count_ == max_numbers) return false;
  numbers_[number_count_++] = value;
  // The key does without a minus that is part of the number. One behind a sign and a blank stays,
  // or "- -8" would have the key of "- 8".
  if (before == '-' && !follows_sign(text, start - 2)) --size_;
  // The mark and the class are two characters, put in place without a copy.
  constexpr size_t mark_size = 2;
  if (capacity - size_ < mark_size) return false;
  text_[size_] = number_mark;
  text_[size_ + 1] = class_of(value);
  size_ += mark_size;
  return true;
}

void CachedNumberedStatement::store(CacheSet<CachedNumberedStatement> set, const NumberedKey& key,
                                    util::Bytes bytes, std::span<const number_field> fields) {
  const std::span<const kel_value> numbers = key.numbers();
  if (key.text().size() > std::tuple_size_v<decltype(text_)> ||
      bytes.size() > std::tuple_size_v<decltype(bytes_)>) {
    return;
  }
  std::array<number_field, NumberedKey::max_numbers> found{};
  for (size_t n = 0; n < numbers.size(); ++n) {
    const number_field* match = nullptr;
    for (const number_field& field : fields) {
      if (!holds_number(bytes, field, numbers[n])) continue;
      if (match != nullptr) return;  // the number could have gone to either
      match = &field;
    }
    if (match == nullptr) return;  // changed on its way, or part of a larger value
    const auto taken = [&](const number_field& field) { return field.offset == match->offset; };
    if (std::any_of(found.begin(), found.begin() + n, taken)) return;
    found[n] = *match;
  }
  // A key whose entry was found but could not give these numbers is in front already.
  CachedNumberedStatement& entry = set.first().holds(key.text(), set.made_under())
                                       ? set.first()
                                       : set.room_for_new(cache_place::front);
  entry.made_under_ = set.made_under();
  entry.text_size_ = key.text().size();
  entry.byte_count_ = bytes.size();
  entry.fields_ = found;
  copy_short(key.text(), entry.text_.data());
  copy_short(bytes, entry.bytes_.data());
}

util::Bytes CachedNumberedStatement::output_into(const NumberedKey& key,
                                                 std::span<uint8_t, 15> bytes) const {
  std::copy(bytes_.begin(), bytes_.end(), bytes.begin());
  const std::span<const kel_value> numbers = key.numbers();
  for (size_t n = 0; n < numbers.size(); ++n) {
    const number_field& field = fields_[n];
    if (!fits_in_field(numbers[n], field.size)) return {};
    util::store_little_endian(&bytes[field.offset], field.size, numbers[n]);
  }
  return {bytes.data(), byte_count_};
}

}  // namespace kel::x86
