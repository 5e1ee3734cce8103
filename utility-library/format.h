// Type-safe printf. A format must be a constant, so text from a file can never become one, and the
// compiler checks it against the arguments.
//
// The target is 32-bit: "%d", "%ld", "%lu", "%lx" and their like print the low 32 bits of any
// integer, whatever the host's long is, and "%lld", "%llu" and "%llx" print 64. "%s" takes any kind
// of string. "%2$s" names an argument by position, and the sign of a "*" width is dropped. "%pA"
// ("%p" and any capital) takes an object for which `format_object(std::string&, const T&)` exists.

#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace util {

enum class format_kind : uint8_t { invalid, integer, real, text, pointer, object };

template <typename T>
constexpr format_kind format_kind_of() {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return format_kind::integer;
  } else if constexpr (std::is_floating_point_v<T>) {
    return format_kind::real;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return format_kind::text;
  } else if constexpr (std::is_pointer_v<T>) {
    return format_kind::pointer;
  } else {
    return format_kind::object;
  }
}

// One argument, with its type reduced to a kind. It borrows texts and objects.
struct FormatArgument {
  template <typename T>
  explicit FormatArgument(const T& value) : kind(format_kind_of<T>()) {
    constexpr format_kind known = format_kind_of<T>();
    if constexpr (known == format_kind::integer) {
      integer = static_cast<uint64_t>(value);
    } else if constexpr (known == format_kind::real) {
      real = static_cast<double>(value);
    } else if constexpr (known == format_kind::text && std::is_pointer_v<T>) {
      text = value != nullptr ? value : "(null)";
    } else if constexpr (known == format_kind::text) {
      text = value;
    } else if constexpr (known == format_kind::pointer) {
      address = value;
    } else {
      address = &value;
      append = [](std::string& out, const void* object) {
        format_object(out, *static_cast<const T*>(object));
      };
    }
  }

  format_kind kind;
  uint64_t integer = 0;
  double real = 0;
  std::string_view text;
  const void* address = nullptr;
  void (*append)(std::string& out, const void* object) = nullptr;
};

using FormatArguments = std::span<const FormatArgument>;

template <typename... Arguments>
std::array<FormatArgument, sizeof...(Arguments)> format_arguments(const Arguments&... arguments) {
  return {FormatArgument{arguments}...};
}

// One conversion of a format, taken apart.
struct FormatConversion {
  // A width or a precision.
  struct Number {
    int value = -1;     // as written
    int argument = -1;  // or the index of the argument that holds it
  };

  std::string_view flags;
  Number width;
  Number precision;
  bool is_wide = false;
  char letter = 0;
  format_kind kind = format_kind::invalid;
  int argument = 0;
};

// Splits a format into plain text and conversions, for the compiler's check and for printing.
class FormatScanner {
 public:
  constexpr explicit FormatScanner(std::string_view format) : rest_(format) {}

  constexpr bool at_end() const { return rest_.empty(); }
  constexpr bool at_conversion() const { return peek() == '%' && peek(1) != '%'; }

  constexpr std::string_view plain_text() {
    if (peek() == '%') return take(2).substr(1);
    size_t length = 0;
    while (length < rest_.size() && rest_[length] != '%') ++length;
    return take(length);
  }

  constexpr FormatConversion conversion() {
    FormatConversion result;
    take(1);
    const int position = written_position();
    result.flags = take_while("-+ #0'I");
    result.width = number();
    if (accept('.')) {
      result.precision = number();
      if (result.precision.value < 0) result.precision.value = 0;
    }
    const std::string_view length = take_while("hlLz");
    result.is_wide = length == "ll" || length == "L" || length == "z";
    result.letter = peek();
    take(1);
    result.kind = kind_for(result.letter);
    result.argument = argument_at(position);
    return result;
  }

 private:
  static constexpr bool among(char c, const char* set) {
    while (*set != '\0' && *set != c) ++set;
    return *set != '\0';
  }

  constexpr char peek(size_t ahead = 0) const { return ahead < rest_.size() ? rest_[ahead] : '\0'; }
  constexpr bool accept(char c) { return peek() == c && !take(1).empty(); }

  constexpr std::string_view take(size_t count) {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  constexpr std::string_view take_while(const char* set) {
    size_t length = 0;
    while (among(peek(length), set)) ++length;
    return take(length);
  }

  constexpr int written_position() {
    return peek() >= '1' && peek() <= '9' && peek(1) == '$' ? take(2)[0] - '1' : -1;
  }

  // The running number advances even when a position is written.
  constexpr int argument_at(int position) {
    const int next = next_argument_++;
    return position >= 0 ? position : next;
  }

  constexpr FormatConversion::Number number() {
    if (accept('*')) return {.argument = argument_at(written_position())};
    const std::string_view digits = take_while("0123456789");
    int value = digits.empty() ? -1 : 0;
    for (const char digit : digits) value = value * 10 + (digit - '0');
    return {.value = value};
  }

  constexpr format_kind kind_for(char letter) {
    if (among(letter, "diouxXc")) return format_kind::integer;
    if (among(letter, "eEfgG")) return format_kind::real;
    if (letter == 's') return format_kind::text;
    if (letter != 'p') return format_kind::invalid;
    return peek() >= 'A' && peek() <= 'Z' && accept(peek()) ? format_kind::object
                                                            : format_kind::pointer;
  }

  std::string_view rest_;
  int next_argument_ = 0;
};

// A constant format that is checked only when it is printed: for tables of messages, and for
// formats that are chosen at run time.
struct FormatText {
  consteval FormatText(const char* constant) : text(constant) {}
  std::string_view text;
};

// Not constexpr, so that a call to it stops the compiler with this name in the message.
void format_does_not_match_its_arguments();

template <typename... Arguments>
struct CheckedFormat {
  constexpr CheckedFormat(FormatText unchecked) : text(unchecked.text) {}

  consteval CheckedFormat(const char* constant) : text(constant) {
    constexpr int count = sizeof...(Arguments);
    constexpr format_kind kinds[] = {format_kind_of<Arguments>()..., format_kind::invalid};
    uint32_t unused = (uint32_t{1} << count) - 1;
    const auto use = [&](int argument, format_kind kind) {
      if (argument < 0) return true;
      unused &= ~(uint32_t{1} << argument);
      return argument < count && kinds[argument] == kind;
    };
    bool matches = true;
    for (FormatScanner scanner{text}; !scanner.at_end();) {
      if (!scanner.at_conversion()) {
        scanner.plain_text();
        continue;
      }
      const FormatConversion conversion = scanner.conversion();
      matches = matches && use(conversion.width.argument, format_kind::integer) &&
                use(conversion.precision.argument, format_kind::integer) &&
                use(conversion.argument, conversion.kind);
    }
    if (!matches || unused != 0) format_does_not_match_its_arguments();
  }

  std::string_view text;
};

// The type of a function's format parameter; the arguments that follow it decide `Arguments`.
template <typename... Arguments>
using Format = CheckedFormat<std::type_identity_t<Arguments>...>;

// These two stop, and return false, at a conversion that has no argument of its kind. The second
// also returns false when the stream fails.
bool append_formatted(std::string& out, std::string_view format, FormatArguments arguments);
bool print_formatted(std::FILE* stream, std::string_view format, FormatArguments arguments);

template <typename... Arguments>
void format_to(std::string& out, Format<Arguments...> format, const Arguments&... arguments) {
  append_formatted(out, format.text, format_arguments(arguments...));
}

template <typename... Arguments>
std::string format(Format<Arguments...> format, const Arguments&... arguments) {
  std::string out;
  append_formatted(out, format.text, format_arguments(arguments...));
  return out;
}

template <typename... Arguments>
bool print(std::FILE* stream, Format<Arguments...> format, const Arguments&... arguments) {
  return print_formatted(stream, format.text, format_arguments(arguments...));
}

}  // namespace util
