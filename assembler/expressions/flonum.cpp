#include "assembler/expressions/flonum.h"

#include <algorithm>
#include <vector>

namespace kel {
namespace {

bool is_finite(flonum_sign sign) {
  return sign == flonum_sign::positive || sign == flonum_sign::negative;
}

// As many digits as the factors have together; the top one may be 0.
std::vector<LITTLENUM> full_product(std::span<const LITTLENUM> a, std::span<const LITTLENUM> b) {
  std::vector<LITTLENUM> product(a.size() + b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    uint32_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      carry += uint32_t{a[i]} * b[j] + product[i + j];
      product[i + j] = static_cast<LITTLENUM>(carry);
      carry >>= littlenum_bits;
    }
    product[i + b.size()] = static_cast<LITTLENUM>(carry);
  }
  return product;
}

// Stores the digits from `lowest` on. `exponent` is that of the digit at 0.
void keep_from(std::span<const LITTLENUM> digits, size_t lowest, int32_t exponent, flonum& out) {
  const std::span kept = digits.subspan(lowest);
  std::copy(kept.begin(), kept.end(), out.storage.begin());
  out.length = kept.size();
  out.exponent = exponent + static_cast<int32_t>(lowest);
}

}  // namespace

void flonum_multiply(const flonum_view& a, const flonum_view& b, flonum& product) {
  if (!is_finite(a.sign) || !is_finite(b.sign)) {
    product.sign = flonum_sign::not_a_number;
    return;
  }
  product.sign = a.sign == b.sign ? flonum_sign::positive : flonum_sign::negative;
  if (a.length == 0 || b.length == 0) return keep_from({}, 0, 0, product);

  std::vector<LITTLENUM> digits = full_product(a.digits(), b.digits());
  const size_t columns = digits.size() - 1;
  const size_t room = product.storage.size();
  const size_t excess = columns > room ? columns - room : 0;
  size_t low_zeros = 0;
  while (low_zeros < columns && digits[low_zeros] == 0) ++low_zeros;

  // Low zeros are not stored. A carry out of the top column pushes the lowest digit out, unless
  // more zeros were saved than there were digits too many.
  size_t lowest = std::max(excess, low_zeros);
  if (digits.back() == 0) {
    digits.pop_back();
  } else if (room + (lowest - excess) <= columns && lowest < columns) {
    ++lowest;
  }
  keep_from(digits, lowest, a.exponent + b.exponent, product);
}

void flonum_copy(const flonum_view& in, flonum& out) {
  out.sign = in.sign;
  keep_from(in.digits(), in.length - std::min(in.length, out.storage.size()), in.exponent, out);
}

}  // namespace kel
