// An Ada link name is a row of lower-case entities with double underscores between them. Capital
// letters are the compiler's own: they encode operators, and mark tasks, protected types, streams,
// controlled types and nesting. The marks are dropped, or spelled as attributes.

#include "utility-library/demangle/ada/ada.h"

#include <optional>

#include "utility-library/characters.h"
#include "utility-library/demangle/name_cursor.h"
#include "utility-library/strings.h"

namespace util {
namespace {

constexpr std::string_view library_level_prefix = "_ada_";

constexpr mangled_spelling operators[] = {
    {"Oabs", "abs"},  {"Oand", "and"},    {"Omod", "mod"},  {"Onot", "not"},  {"Oor", "or"},
    {"Orem", "rem"},  {"Oxor", "xor"},    {"Oeq", "="},     {"One", "/="},    {"Olt", "<"},
    {"Ole", "<="},    {"Ogt", ">"},       {"Oge", ">="},    {"Oadd", "+"},    {"Osubtract", "-"},
    {"Oconcat", "&"}, {"Omultiply", "*"}, {"Odivide", "/"}, {"Oexpon", "**"},
};

constexpr mangled_spelling special_names[] = {
    {"_elabb", "'Elab_Body"},     {"_elabs", "'Elab_Spec"}, {"_size", "'Size"},
    {"_alignment", "'Alignment"}, {"_assign", ".\":=\""},
};

constexpr mangled_spelling stream_attributes[] = {
    {"SR", "'Read"}, {"SW", "'Write"}, {"SI", "'Input"}, {"SO", "'Output"}};

constexpr mangled_spelling controlled_operations[] = {{"DF", ".Finalize"}, {"DA", ".Adjust"}};

class AdaDecoder {
 public:
  explicit AdaDecoder(std::string_view name) : in_(name) {}

  std::optional<std::string> decode() {
    if (!is_lower(in_.peek())) return std::nullopt;
    while (read_entity()) {
      const outcome result = read_suffixes();
      if (result == outcome::finished) return std::move(text_);
      if (result == outcome::not_ada) break;
      text_ += '.';
    }
    return std::nullopt;
  }

 private:
  enum class outcome { another_entity, finished, not_ada };

  static outcome finished_if(bool valid) { return valid ? outcome::finished : outcome::not_ada; }
  static bool is_word_character(char c) { return is_lower(c) || is_digit(c); }

  bool append(const mangled_spelling* row) {
    if (row != nullptr) text_ += row->text;
    return row != nullptr;
  }

  bool read_entity() {
    if (is_lower(in_.peek())) {
      while (is_word_character(in_.peek(in_.peek() == '_' ? 1 : 0))) text_ += in_.next();
      return true;
    }
    text_ += '"';
    const bool known = append(accept_code(in_, operators));
    text_ += '"';
    return known;
  }

  outcome read_suffixes() {
    if (in_.accept("TK")) {  // a task
      return in_.accept("__") ? outcome::another_entity : finished_if(in_.rest() == "B");
    }
    if (in_.rest() == "P" || in_.rest() == "N") return outcome::finished;  // protected
    skip_body_nesting();
    if (in_.peek() == 'D') return finished_if(append(accept_code(in_, controlled_operations)));
    if (in_.rest().size() == 2 || in_.peek(2) == '_') append(accept_code(in_, stream_attributes));
    return read_separator();
  }

  outcome read_separator() {
    if (in_.accept("_B") || in_.accept("_E")) {  // an entry's body or barrier
      in_.take_while(is_digit);
      return finished_if(in_.rest() == "s");
    }
    if (in_.accept("__")) {
      if (in_.peek() == '_') return finished_if(append(accept_code(in_, special_names)));
      if (!is_digit(in_.peek())) return outcome::another_entity;
      skip_overloading_number();
    }
    if (in_.peek() == '.' && is_digit(in_.peek(1))) {  // a nested subprogram
      in_.skip();
      in_.take_while(is_digit);
    }
    return finished_if(in_.at_end());
  }

  void skip_overloading_number() {
    while (is_digit(in_.peek(in_.peek() == '_' ? 1 : 0))) in_.skip();
    skip_body_nesting();
  }

  void skip_body_nesting() {
    if (in_.accept('X')) in_.take_while([](char c) { return c == 'n' || c == 'b'; });
  }

  NameCursor in_;
  std::string text_;
};

}  // namespace

std::string demangle_ada(std::string_view name) {
  if (name.starts_with(library_level_prefix)) name.remove_prefix(library_level_prefix.size());
  if (auto text = AdaDecoder{name}.decode()) return std::move(*text);
  return name.starts_with('<') ? std::string{name} : string_concat({"<", name, ">"});
}

}  // namespace util
