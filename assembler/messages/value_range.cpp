// Chooses among the three wordings for a value that does not fit.

#include "assembler/messages/value_range.h"

namespace kel {
namespace {

bool reads_well_in_decimal(kel_signed value) {
  constexpr kel_signed limit = 1023;
  return value >= -limit && value <= limit;
}

std::string describe_misfit(std::string_view prefix, kel_signed value, kel_signed minimum,
                            kel_signed maximum) {
  if (value >= minimum && value <= maximum) {
    kel_check(maximum > 1);
    return util::format("%s out of domain (%ld is not a multiple of %ld)", prefix, value,
                        maximum & -maximum);
  }
  if (reads_well_in_decimal(value) && reads_well_in_decimal(minimum) &&
      reads_well_in_decimal(maximum)) {
    return util::format("%s out of range (%ld is not between %ld and %ld)", prefix, value, minimum,
                        maximum);
  }
  const auto hex = [](kel_signed number) { return util::format("%08lx", number); };
  return util::format("%s out of range (0x%s is not between 0x%s and 0x%s)", prefix, hex(value),
                      hex(minimum), hex(maximum));
}

}  // namespace

void kel_warn_value_out_of_range(std::string_view prefix, kel_signed value, kel_signed minimum,
                                 kel_signed maximum, source_position where) {
  kel_warn_where(where, "%s", describe_misfit(prefix, value, minimum, maximum));
}

void kel_error_value_out_of_range(std::string_view prefix, kel_signed value, kel_signed minimum,
                                  kel_signed maximum, source_position where) {
  kel_error_where(where, "%s", describe_misfit(prefix, value, minimum, maximum));
}

std::string format_decimal_value(kel_value value) { return util::format("%ld", value); }

}  // namespace kel
