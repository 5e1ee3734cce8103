/*
 * Builds unique internal names for numbered labels that may be defined repeatedly, and turns such
 * names back into readable text. Each family counts the definitions of every number, and the count
 * becomes part of the name. The two families differ only in marker and in how they are cleared:
 * one forgets its counts, the other keeps them and only ends the era.
 */
#include "assembler/symbols/numbered_labels.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "assembler/notes.h"
#include "assembler/symbols/symbol_table.h"
#include "utility-library/characters.h"

namespace kel {
namespace {

constexpr char internal_name_prefix = 'L';
constexpr size_t max_decimal_digits = 10;

class LabelFamily {
 public:
  explicit LabelFamily(char marker) : marker_(marker) {}

  void define(uint32_t number) {
    label& entry = labels_[number];
    ++entry.definitions;
    entry.era = era_;
  }

  bool is_defined(uint32_t number) const { return find(number).era == era_; }
  // Old entries stop matching at once, but their counts stay, so a number defined again gets a new
  // name and not an earlier one.
  void undefine_all() { ++era_; }
  void reset() { labels_.clear(); }

  // After two definitions of 7, augend 0 names the latest, with 7 before the marker and 2 after
  // it, and augend 1 names the next. The view points into `name_`, so the family's next call
  // overwrites it.
  std::string_view make_name(uint32_t number, uint32_t augend) {
    char* end = name_.data();
    *end++ = internal_name_prefix;
    end = write_number(end, number);
    *end++ = marker_;
    end = write_number(end, find(number).definitions + augend);
    return {name_.data(), static_cast<size_t>(end - name_.data())};
  }

 private:
  struct label {
    uint32_t definitions = 0;
    uint32_t era = 0;  // of the latest one
  };

  label find(uint32_t number) const {
    const auto found = labels_.find(number);
    return found != labels_.end() ? found->second : label{};
  }

  // Zero has no digits.
  static char* write_number(char* out, uint32_t number) {
    return number == 0 ? out : std::to_chars(out, out + max_decimal_digits, number).ptr;
  }

  std::unordered_map<uint32_t, label> labels_;
  uint32_t era_ = 1;
  char marker_;
  // Room for a letter and a number, twice; a `uint32_t` has at most 10 digits.
  std::array<char, 2 * (1 + max_decimal_digits)> name_{};
};

LabelFamily fb_labels{fb_label_marker};
LabelFamily dollar_labels{dollar_label_marker};

// No digits give 0, which matches how `write_number` writes zero.
uint32_t take_number(std::string_view& text) {
  uint32_t number = 0;
  for (; !text.empty() && util::is_digit(text.front()); text.remove_prefix(1)) {
    number = number * 10 + util::hex_digit_value(text.front());
  }
  return number;
}

}  // namespace

void fb_label_bump(uint32_t number) { fb_labels.define(number); }

std::string_view fb_label_make_name(uint32_t number, uint32_t augend) {
  return fb_labels.make_name(number, augend);
}

void fb_labels_reset() { fb_labels.reset(); }

void dollar_label_define(uint32_t number) { dollar_labels.define(number); }

bool dollar_label_is_defined(uint32_t number) { return dollar_labels.is_defined(number); }

void dollar_labels_clear() { dollar_labels.undefine_all(); }

std::string_view dollar_label_make_name(uint32_t number, uint32_t augend) {
  return dollar_labels.make_name(number, augend);
}

std::string_view local_label_display_name(std::string_view name) {
  if (!name.starts_with(internal_name_prefix)) return name;
  std::string_view rest = name.substr(1);
  const uint32_t number = take_number(rest);
  const bool is_fb = rest.starts_with(fb_label_marker);
  if (!is_fb && !rest.starts_with(dollar_label_marker)) return name;
  rest.remove_prefix(1);
  const uint32_t instance = take_number(rest);
  return notes_copy(util::format("\"%d\" (instance number %d of a %s label)", number, instance,
                                 is_fb ? "fb" : "dollar"));
}

}  // namespace kel
