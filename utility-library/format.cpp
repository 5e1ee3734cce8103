// Prints the conversions of a format. Texts and whole numbers are laid out here; other numbers go
// to the C library with a conversion rebuilt for the exact type that they are passed as.

#include "utility-library/format.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace util {
namespace {

// A conversion whose width and precision are known. A negative precision stands for none.
struct Field {
  const FormatConversion& conversion;
  int width;
  int precision;
};

const FormatArgument* argument_of_kind(FormatArguments arguments, int index, format_kind kind) {
  const auto at = static_cast<size_t>(index);
  return at < arguments.size() && arguments[at].kind == kind ? &arguments[at] : nullptr;
}

std::optional<int> value_of(FormatConversion::Number number, FormatArguments arguments) {
  if (number.argument < 0) return number.value;
  const auto* argument = argument_of_kind(arguments, number.argument, format_kind::integer);
  if (argument == nullptr) return std::nullopt;
  const int64_t value = static_cast<int32_t>(argument->integer);
  return static_cast<int>(std::min<int64_t>(std::abs(value), INT32_MAX));
}

void append_padded(std::string& out, const Field& field, std::string_view text) {
  const size_t width = std::max(static_cast<size_t>(field.width), text.size());
  const bool pad_after = field.conversion.flags.find('-') != std::string_view::npos;
  if (!pad_after) out.append(width - text.size(), ' ');
  out += text;
  if (pad_after) out.append(width - text.size(), ' ');
}

template <typename Number>
void append_number(std::string& out, const Field& field, std::string_view length, Number number) {
  std::string conversion = "%";
  for (const char flag : field.conversion.flags) {
    const bool depends_on_locale = flag == '\'' || flag == 'I';
    if (!depends_on_locale) conversion += flag;
  }
  conversion.append("*.*").append(length).push_back(field.conversion.letter);

  const size_t start = out.size();
  const auto print_into = [&](size_t room) {
    out.resize(start + room);
    const int size = std::snprintf(&out[start], room + 1, conversion.c_str(), field.width,
                                   field.precision, number);
    return static_cast<size_t>(std::max(size, 0));
  };
  constexpr size_t usual_room = 24;
  const size_t size = print_into(usual_room);
  if (size > usual_room) print_into(size);
  out.resize(start + size);
}

bool has_flag(const Field& field, char flag) {
  return field.conversion.flags.find(flag) != std::string_view::npos;
}

// What the C library prints for "d", "i", "u", "o", "x" and "X", without its cost: a message or a
// listing line has several numbers, and a listing has as many lines as the source.
void append_whole_number(std::string& out, const Field& field, uint64_t bits) {
  const char letter = field.conversion.letter;
  const bool is_signed = letter == 'd' || letter == 'i';
  const bool is_wide = field.conversion.is_wide;
  const int64_t as_signed = is_wide ? static_cast<int64_t>(bits) : static_cast<int32_t>(bits);
  const bool is_negative = is_signed && as_signed < 0;
  uint64_t magnitude = is_wide ? bits : static_cast<uint32_t>(bits);
  if (is_negative) magnitude = 0 - static_cast<uint64_t>(as_signed);

  const uint64_t base = letter == 'o' ? 8 : letter == 'x' || letter == 'X' ? 16 : 10;
  const std::string_view digit_set = letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::array<char, 24> digits{};
  char* start = digits.end();
  for (uint64_t rest = magnitude; rest != 0; rest /= base) *--start = digit_set[rest % base];
  auto count = static_cast<size_t>(digits.end() - start);

  // A precision is a least number of digits; none means one. A precision of 0 prints no 0.
  const bool has_precision = field.precision >= 0;
  size_t least = has_precision ? static_cast<size_t>(field.precision) : 1;
  if (letter == 'o' && has_flag(field, '#') && (magnitude != 0 || least == 0)) {
    least = std::max(least, count + 1);
  }
  const size_t zeros = least > count ? least - count : 0;

  std::string_view prefix;
  if (is_negative) {
    prefix = "-";
  } else if (is_signed && has_flag(field, '+')) {
    prefix = "+";
  } else if (is_signed && has_flag(field, ' ')) {
    prefix = " ";
  } else if (base == 16 && magnitude != 0 && has_flag(field, '#')) {
    prefix = letter == 'X' ? "0X" : "0x";
  }

  const size_t size = prefix.size() + zeros + count;
  const auto width = static_cast<size_t>(field.width);
  const size_t padding = width > size ? width - size : 0;
  const bool pads_after = has_flag(field, '-');
  const bool pads_with_zeros = !pads_after && !has_precision && has_flag(field, '0');
  if (!pads_after && !pads_with_zeros) out.append(padding, ' ');
  out += prefix;
  out.append(zeros + (pads_with_zeros ? padding : 0), '0');
  out.append(start, count);
  if (pads_after) out.append(padding, ' ');
}

void append_integer(std::string& out, const Field& field, uint64_t value) {
  const char letter = field.conversion.letter;
  if (letter == 'c') {
    const auto c = static_cast<char>(value);
    append_padded(out, field, {&c, 1});
  } else {
    append_whole_number(out, field, value);
  }
}

bool append_conversion(std::string& out, const FormatConversion& conversion,
                       FormatArguments arguments) {
  const auto width = value_of(conversion.width, arguments);
  const auto precision = value_of(conversion.precision, arguments);
  const auto* argument = argument_of_kind(arguments, conversion.argument, conversion.kind);
  if (!width || !precision || argument == nullptr) return false;

  const Field field{conversion, std::max(*width, 0), *precision};
  switch (conversion.kind) {
    case format_kind::integer: append_integer(out, field, argument->integer); break;
    case format_kind::real: append_number(out, field, "", argument->real); break;
    case format_kind::pointer: append_number(out, field, "", argument->address); break;
    case format_kind::object: argument->append(out, argument->address); break;
    case format_kind::text:
      append_padded(out, field, argument->text.substr(0, static_cast<size_t>(*precision)));
      break;
    case format_kind::invalid: return false;
  }
  return true;
}

}  // namespace

bool append_formatted(std::string& out, std::string_view format, FormatArguments arguments) {
  for (FormatScanner scanner{format}; !scanner.at_end();) {
    if (!scanner.at_conversion()) {
      out += scanner.plain_text();
    } else if (!append_conversion(out, scanner.conversion(), arguments)) {
      return false;
    }
  }
  return true;
}

bool print_formatted(std::FILE* stream, std::string_view format, FormatArguments arguments) {
  std::string text;
  const bool complete = append_formatted(text, format, arguments);
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && complete;
}

}  // namespace util
