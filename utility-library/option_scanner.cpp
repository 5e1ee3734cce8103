// Each call goes on with the current cluster of short options, or moves to the next argument. When
// arguments are permuted, the operands passed over form one block that is rotated behind each
// option found, so that they end up last and in their order.

#include "utility-library/option_scanner.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "utility-library/format.h"

namespace util {
namespace {

enum class ordering { require_order, permute, return_in_order };
enum class long_options_mode { none, two_dashes, one_or_two_dashes };

struct LongMatch {
  const long_option* row = nullptr;
  bool ambiguous = false;
  const char* value = nullptr;  // what follows an '='
};

bool is_operand(std::string_view argument) { return argument.size() < 2 || argument[0] != '-'; }

class OptionReader {
 public:
  OptionReader(option_scan& scan, long_options_mode mode)
      : scan_(scan), progress_(scan.progress), next_(scan.option_next_index), mode_(mode) {
    if (next_ == 0 || !progress_.started) start();
    letters_ = scan.option_string;
    if (letters_.starts_with('-') || letters_.starts_with('+')) {
      order_ = letters_[0] == '-' ? ordering::return_in_order : ordering::require_order;
      letters_.remove_prefix(1);
    } else if (progress_.posixly_correct) {
      order_ = ordering::require_order;
    }
  }

  int next_option_internal() {
    scan_.option_arg = nullptr;
    if (*progress_.cluster != '\0') return short_option();
    progress_.cluster = "";
    if (const auto result = find_next_option()) return *result;
    if (const auto result = try_long_option()) return *result;
    progress_.cluster = current().c_str() + 1;
    return short_option();
  }

 private:
  const std::string& current() const { return scan_.arguments[next_]; }
  bool at_end() const { return next_ >= scan_.arguments.size(); }
  const char* take_argument() { return scan_.arguments[next_++].c_str(); }

  void start() {
    next_ = std::max<size_t>(next_, 1);
    progress_ = {.started = true,
                 .posixly_correct = std::getenv("POSIXLY_CORRECT") != nullptr,
                 .first_operand = next_,
                 .last_operand = next_};
  }

  template <typename... Arguments>
  int complain(Format<std::string, Arguments...> format, const Arguments&... arguments) const {
    if (scan_.option_print_errors) print(stderr, format, scan_.arguments[0], arguments...);
    return option_invalid;
  }

  int lacks_argument() const {
    return letters_.starts_with(':') ? option_lacks_argument : option_invalid;
  }

  // The colons or semicolon that follow the letter in the option string; nothing for a non-option.
  std::optional<std::string_view> marks_of(char letter) const {
    const size_t at = letter == ':' ? std::string_view::npos : letters_.find(letter);
    if (at == std::string_view::npos) return std::nullopt;
    return letters_.substr(at + 1, 2);
  }

  // Moves the operands passed over behind the options that were scanned since.
  void permute_arguments() {
    const auto at = [&](size_t index) {
      return scan_.arguments.begin() + static_cast<long>(index);
    };
    std::rotate(at(progress_.first_operand), at(progress_.last_operand), at(next_));
    progress_.first_operand += next_ - progress_.last_operand;
    progress_.last_operand = next_;
  }

  // Stops at an argument that is an option, or gives the result of the call.
  std::optional<int> find_next_option() {
    progress_.first_operand = std::min(progress_.first_operand, next_);
    progress_.last_operand = std::min(progress_.last_operand, next_);
    if (order_ == ordering::permute && next_ <= scan_.arguments.size()) {
      permute_arguments();
      while (!at_end() && is_operand(current())) ++next_;
      progress_.last_operand = next_;
    }
    if (!at_end() && current() == "--") {
      ++next_;
      permute_arguments();
      progress_.last_operand = next_ = scan_.arguments.size();
    }
    if (at_end()) {
      if (progress_.first_operand != progress_.last_operand) next_ = progress_.first_operand;
      return option_end;
    }
    if (!is_operand(current())) return std::nullopt;
    if (order_ == ordering::require_order) return option_end;
    scan_.option_arg = take_argument();
    return option_operand;
  }

  // Any unique abbreviation names a long option.
  LongMatch match_long_option(const char* written) const {
    const std::string_view text = written;
    const std::string_view name = text.substr(0, text.find('='));
    LongMatch match{.value = name.size() < text.size() ? written + name.size() + 1 : nullptr};
    for (const long_option& row : scan_.long_options) {
      if (row.name == name) return {.row = &row, .value = match.value};
      if (!row.name.starts_with(name)) continue;
      match.ambiguous = match.row != nullptr;
      match.row = &row;
    }
    return match;
  }

  // Nothing when the option's argument is missing, which has then been reported.
  std::optional<int> accept_long_option(const LongMatch& match) {
    const long_option& row = *match.row;
    scan_.option_arg = match.value;
    if (match.value == nullptr && row.has_arg == option_argument::required) {
      if (at_end()) {
        complain("%s: option `%s' requires an argument\n", scan_.arguments[next_ - 1]);
        return std::nullopt;
      }
      scan_.option_arg = take_argument();
    }
    scan_.long_option_index = static_cast<size_t>(&row - scan_.long_options.data());
    if (row.flag == nullptr) return row.val;
    *row.flag = row.val;
    return 0;
  }

  // Nothing when the current argument is to be read as short options.
  std::optional<int> try_long_option() {
    const std::string& argument = current();
    const bool two_dashes = argument[1] == '-';
    const bool may_be_short = !two_dashes && marks_of(argument[1]);
    if (mode_ == long_options_mode::none) return std::nullopt;
    if (mode_ == long_options_mode::two_dashes && !two_dashes) return std::nullopt;
    if (may_be_short && argument.size() == 2) return std::nullopt;

    const char* written = argument.c_str() + (two_dashes ? 2 : 1);
    const LongMatch match = match_long_option(written);
    if (match.row == nullptr && may_be_short) return std::nullopt;
    ++next_;
    if (match.row == nullptr || match.ambiguous) {
      scan_.option_bad_char = 0;
      if (match.ambiguous) return complain("%s: option `%s' is ambiguous\n", argument);
      return two_dashes ? complain("%s: unrecognized option `--%s'\n", written)
                        : complain("%s: unrecognized option `%c%s'\n", argument[0], written);
    }
    if (match.value != nullptr && match.row->has_arg == option_argument::none) {
      const std::string_view name = match.row->name;
      scan_.option_bad_char = match.row->val;
      return two_dashes
                 ? complain("%s: option `--%s' doesn't allow an argument\n", name)
                 : complain("%s: option `%c%s' doesn't allow an argument\n", argument[0], name);
    }
    if (const auto result = accept_long_option(match)) return result;
    scan_.option_bad_char = match.row->val;
    return lacks_argument();
  }

  // "-W name", whose text is in `option_arg`.
  int long_option_after_w() {
    const char* text = scan_.option_arg;
    const LongMatch match = match_long_option(text);
    if (match.row == nullptr) return 'W';
    if (match.ambiguous) return complain("%s: option `-W %s' is ambiguous\n", text);
    if (match.value != nullptr && match.row->has_arg == option_argument::none) {
      return complain("%s: option `-W %s' doesn't allow an argument\n", match.row->name);
    }
    return accept_long_option(match).value_or(lacks_argument());
  }

  int short_option() {
    const char letter = *progress_.cluster++;
    if (*progress_.cluster == '\0') end_cluster();

    const auto marks = marks_of(letter);
    if (!marks) {
      scan_.option_bad_char = letter;
      return progress_.posixly_correct ? complain("%s: illegal option -- %c\n", letter)
                                       : complain("%s: invalid option -- %c\n", letter);
    }
    const bool introduces_long_option = letter == 'W' && marks->starts_with(';');
    if (!introduces_long_option && !marks->starts_with(':')) return letter;

    if (*progress_.cluster != '\0') {
      scan_.option_arg = progress_.cluster;
      end_cluster();
    } else if (*marks == "::") {
      return letter;
    } else if (!at_end()) {
      scan_.option_arg = take_argument();
    } else {
      scan_.option_bad_char = letter;
      complain("%s: option requires an argument -- %c\n", letter);
      return lacks_argument();
    }
    return introduces_long_option ? long_option_after_w() : letter;
  }

  void end_cluster() {
    progress_.cluster = "";
    ++next_;
  }

  option_scan& scan_;
  option_scan::Progress& progress_;
  size_t& next_;
  long_options_mode mode_;
  ordering order_ = ordering::permute;
  std::string_view letters_;
};

}  // namespace

int next_option(option_scan& scan) {
  return OptionReader{scan, long_options_mode::none}.next_option_internal();
}

int next_option_long(option_scan& scan) {
  return OptionReader{scan, long_options_mode::two_dashes}.next_option_internal();
}

int next_option_long_only(option_scan& scan) {
  return OptionReader{scan, long_options_mode::one_or_two_dashes}.next_option_internal();
}

}  // namespace util
