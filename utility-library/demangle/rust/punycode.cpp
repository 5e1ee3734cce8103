// Decodes Punycode (RFC 3492). The text starts as the ASCII characters; each variable-length number
// then says how far to move, through all positions and rising code points, to the next insertion.

#include <algorithm>

#include "utility-library/characters.h"
#include "utility-library/demangle/rust/state.h"

namespace util {
namespace {

// Rebuilds an identifier in two stages. The characters are first kept as whole code points,
// because the encoded positions count characters and not bytes; they become UTF-8 only when the
// last insertion is done. For each insertion a number is read under the current bias, the bias is
// adapted to it, and the number is split into a code point step and a position. These values carry
// over from one round to the next, so the order of the steps matters.
constexpr uint64_t base = 36;
constexpr uint64_t t_min = 1;
constexpr uint64_t t_max = 26;
constexpr uint64_t skew = 38;
constexpr uint64_t damp = 700;
constexpr uint64_t initial_bias = 72;
constexpr uint64_t initial_code_point = 0x80;
constexpr uint64_t last_code_point = 0x10ffff;
constexpr uint64_t value_of_zero = 26;  // the letters come first

// With a bias of 72, "kva" has the digits 10, 21 and 0, and gives 10 + 21 * 35 = 745. A name that
// ends within a number yields NUL here and so null.
std::optional<uint64_t> read_delta(NameCursor& in, uint64_t bias) {
  uint64_t delta = 0;
  uint64_t weight = 1;
  for (uint64_t k = base;; k += base) {
    const char c = in.next();
    if (!is_lower(c) && !is_digit(c)) return std::nullopt;
    const uint64_t digit = is_lower(c) ? c - 'a' : c - '0' + value_of_zero;
    // A digit that continues the number is not 0, so this bounds the weight too.
    delta += digit * weight;
    if (delta > UINT32_MAX) return std::nullopt;
    // The comparison also keeps the unsigned subtraction from wrapping. A bias of 72 gives the
    // thresholds 1, 1 and then 26.
    const uint64_t threshold = k <= bias ? t_min : std::min(k - bias, t_max);
    if (digit < threshold) return delta;
    weight *= base - threshold;
  }
}

// `length` counts the new character, so it is never 0. A first delta of 745 with length 6 shrinks
// to 1 and gives a bias of 0.
uint64_t adapt_bias(uint64_t delta, uint64_t length, bool is_first) {
  delta /= is_first ? damp : 2;
  delta += delta / length;
  uint64_t k = 0;
  for (; delta > (base - t_min) * t_max / 2; k += base) delta /= base - t_min;
  return k + (base - t_min + 1) * delta / (delta + skew);
}

void append_utf8(std::string& text, char32_t code_point) {
  constexpr char32_t first_with_more_bytes[] = {0x80, 0x800, 0x10000};
  constexpr uint8_t lead_marks[] = {0x00, 0xc0, 0xe0, 0xf0};
  constexpr uint8_t trail_mark = 0x80;
  constexpr uint8_t trail_mask = 0x3f;
  constexpr int trail_bits = 6;

  int trailing = 0;
  // Counts the limits reached: 0xfc passes one, so it becomes a lead byte 0xc3 and one trailing
  // byte 0xbc.
  for (const char32_t limit : first_with_more_bytes) trailing += code_point >= limit ? 1 : 0;
  text += static_cast<char>(lead_marks[trailing] | code_point >> (trailing * trail_bits));
  while (trailing-- > 0) {
    text += static_cast<char>(trail_mark | (code_point >> (trailing * trail_bits) & trail_mask));
  }
}

}  // namespace

std::optional<std::string> rust_decode_punycode(const rust_identifier& identifier,
                                                WorkBudget& budget) {
  std::u32string code_points(identifier.ascii.begin(), identifier.ascii.end());
  uint64_t code_point = initial_code_point;
  uint64_t position = 0;
  uint64_t bias = initial_bias;

  for (NameCursor in{identifier.punycode}; !in.at_end(); ++position) {
    // Must be taken before the read moves the cursor.
    const bool is_first = in.position() == 0;
    const std::optional<uint64_t> delta = read_delta(in, bias);
    if (!delta) return std::nullopt;
    const uint64_t length = code_points.size() + 1;
    bias = adapt_bias(*delta, length, is_first);
    // For "bcher" and a delta of 745, the length is 6: 745 / 6 = 124 raises 0x80 to 0xfc, and the
    // remainder 1 puts it after the "b", giving "bücher".
    code_point += (position + *delta) / length;
    position = (position + *delta) % length;
    // An insertion shifts the characters behind it, so that work is paid for before it is done.
    if (code_point > last_code_point || !budget.spend(length - position)) return std::nullopt;
    code_points.insert(position, 1, static_cast<char32_t>(code_point));
  }

  std::string text;
  for (const char32_t c : code_points) append_utf8(text, c);
  return text;
}

}  // namespace util
