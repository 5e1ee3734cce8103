// Decimal text to a flonum: the significant digits are read as one integer, which is then
// multiplied by the power of ten that the point and the exponent call for.

#include <algorithm>
#include <vector>

#include "assembler/expressions/flonum.h"
#include "assembler/expressions/powers_of_ten.h"
#include "assembler/messages/messages.h"
#include "utility-library/characters.h"

namespace kel {
namespace {

// Far beyond what the tables reach, and beyond what any count of digits could make up for.
constexpr int64_t saturated_exponent = int64_t{1} << 48;

// The value is 0.DIGITS times 10^exponent.
struct decimal_number {
  const char* first = nullptr;  // of the significant digits, among which the point may stand
  int64_t count = 0;
  int64_t exponent = 0;
};

bool accept_word(const char*& text, std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    if (util::to_lower(text[i]) != word[i]) return false;
  }
  text += word.size();
  return true;
}

// Returns whether it is a minus.
bool take_sign(const char*& text) { return (*text == '+' || *text == '-') && *text++ == '-'; }

int64_t take_exponent(const char*& text) {
  const bool negative = take_sign(text);
  int64_t value = 0;
  for (; util::is_digit(*text); ++text) {
    value = std::min(value * 10 + util::hex_digit_value(*text), saturated_exponent);
  }
  return negative ? -value : value;
}

decimal_number take_decimal(const char*& text, std::string_view exponent_letters) {
  while (*text == '0') ++text;
  decimal_number number{text};
  for (; util::is_digit(*text); ++text) ++number.count;
  number.exponent = number.count;

  if (*text == '.') {
    ++text;
    if (number.count == 0) {
      for (; *text == '0'; ++text) --number.exponent;
      number.first = text;
    }
    // Zeros count only once another digit follows them.
    for (int64_t seen = number.count; util::is_digit(*text); ++text) {
      ++seen;
      if (*text != '0') number.count = seen;
    }
  }
  if (exponent_letters.find(*text) != std::string_view::npos) {
    ++text;
    number.exponent += take_exponent(text);
  }
  return number;
}

// The decimal digits that so many binary ones can carry: 16 / log2(10) each.
int64_t decimal_capacity(size_t littlenums) {
  return static_cast<int64_t>(littlenums) * 2'000'000 / 415'241 + 1;
}

std::vector<LITTLENUM> digits_as_integer(const char* text, int64_t count) {
  const int64_t bits = count * 3'321'928 / 1'000'000 + 1;  // log2(10) each
  std::vector<LITTLENUM> digits(bits / littlenum_bits + 2);
  for (; count > 0; ++text) {
    if (*text == '.') continue;
    if (multiply_and_add(digits, 10, util::hex_digit_value(*text)) != 0) {
      kel_fatal("failed sanity check");
    }
    --count;
  }
  digits.resize(significant_length(digits));
  return digits;
}

atof_status power_of_ten(int64_t exponent, flonum& power) {
  std::vector<LITTLENUM> storage(power.storage.size());
  flonum product{storage};
  flonum_copy(flonum_table_pos(0), power);

  int64_t bits = exponent < 0 ? -exponent : exponent;
  for (size_t entry = 1; bits != 0; ++entry, bits >>= 1) {
    if (entry > last_power_of_ten_entry) return atof_status::exponent_overflow;
    if ((bits & 1) == 0) continue;
    const flonum_view factor = exponent < 0 ? flonum_table_neg(entry) : flonum_table_pos(entry);
    flonum_multiply(factor, power.view(), product);
    flonum_copy(product.view(), power);
  }
  return atof_status::ok;
}

atof_status convert(const decimal_number& number, flonum& result) {
  const int64_t used = std::min(number.count, decimal_capacity(result.storage.size()));
  const std::vector<LITTLENUM> integer = digits_as_integer(number.first, used);

  std::vector<LITTLENUM> storage(result.storage.size());
  flonum power{storage};
  const atof_status status = power_of_ten(number.exponent - used, power);
  flonum_multiply(power.view(), {integer, integer.size()}, result);
  return status;
}

}  // namespace

atof_result atof_generic(const char* text, std::string_view decimal_point,
                         std::string_view exponent_letters, flonum& result) {
  kel_check(decimal_point == ".");
  const char* next = text;
  const bool negative = take_sign(next);
  atof_status status = atof_status::ok;
  result.length = 0;
  result.exponent = 0;

  if (accept_word(next, "infinity") || accept_word(next, "inf")) {
    result.sign = negative ? flonum_sign::negative_infinity : flonum_sign::positive_infinity;
  } else if (accept_word(next, "nan")) {
    result.sign = flonum_sign::not_a_number;
  } else {
    const decimal_number number = take_decimal(next, exponent_letters);
    if (number.count != 0) status = convert(number, result);
    result.sign = negative ? flonum_sign::negative : flonum_sign::positive;
  }
  return {static_cast<size_t>(next - text), status};
}

}  // namespace kel
