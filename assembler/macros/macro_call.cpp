// Gives each argument of a call to its formal, by position or by name.

#include <string>
#include <utility>

#include "assembler/macro_hooks.h"
#include "assembler/macros/body_expansion.h"
#include "assembler/macros/macro_table.h"
#include "assembler/macros/macro_text.h"
#include "utility-library/characters.h"

namespace kel {
namespace {

// Turns a call into text in two steps: `macro_expand_call` finds the macro by the statement's
// first name and lets an `ArgumentBinder` fill in the `actual` of its formals, then the body is
// expanded with them. The values are stored in the macro's lasting entry, so the binder first
// clears what the last call left, and formals added for one call are removed after it. An error
// that the binder returns prevents the expansion; one that it reports itself does not.
class ArgumentBinder {
 public:
  ArgumentBinder(macro_entry& macro, MacroText text) : macro_(macro), text_(text) {}

  macro_error bind_all() {
    for (formal_entry& formal : macro_.formals) formal.actual.clear();
    if (macro_modes.mri) bind_qualifier();

    text_.skip_white();
    while (!text_.at_end()) {
      if (const macro_error error =
              text_.at_keyword_argument() ? bind_keyword() : bind_position()) {
        return error;
      }
      if (!skip_to_next_argument()) break;
    }
    complete_formals();
    return std::nullopt;
  }

 private:
  void bind_qualifier() {
    if (text_.accept('.') && !text_.at_end() && !util::is_blank(text_.peek())) {
      macro_.formals.add({.actual = text_.take_argument(), .index = qualifier_index});
    }
  }

  macro_error bind_keyword() {
    keyword_seen_ = true;
    const std::string_view name = text_.take_token();
    if (!text_.accept('=')) return "confusion in formal parameters";

    formal_entry* formal = macro_.formals.find(name);
    if (formal == nullptr) {
      kel_error("Parameter named `%s' does not exist for macro `%s'", name, macro_.name);
      // The value is taken although no formal gets it, so that the next argument starts in the
      // right place.
      text_.take_argument();
      return std::nullopt;
    }
    if (!formal->actual.empty()) {
      kel_warn("Value for parameter `%s' of macro `%s' was already specified", name, macro_.name);
    }
    assign(*formal, text_.take_argument());
    return std::nullopt;
  }

  macro_error bind_position() {
    if (keyword_seen_) return "can't mix positional and keyword arguments";
    const int index = next_index_++;
    const bool declared = index < macro_.formal_count;
    if (!declared && !macro_modes.mri) return "too many positional arguments";
    if (!declared) macro_.formals.add({.index = index});

    // Declared formals come first in the list, so their index is also their place. Surplus
    // arguments of an MRI call are appended: behind the formals a, b and NARG, a third argument
    // has index 2 but place 3, and "\3" finds it by its index.
    formal_entry& formal = macro_.formals[declared ? index : macro_.formals.size() - 1];
    // A variadic formal takes all that is left, commas included: `1, 2, 3` for `a, b:vararg` gives
    // b the value `2, 3`.
    const bool takes_all = formal.kind == formal_kind::variadic;
    assign(formal,
           takes_all ? std::string{text_.take(text_.rest().size())} : text_.take_argument());
    return std::nullopt;
  }

  void assign(formal_entry& formal, std::string value) {
    // An empty value does not count, so the values `x`, nothing and `y` make NARG 2.
    if (!value.empty()) ++argument_count_;
    formal.actual = std::move(value);
  }

  // In MRI syntax a blank ends the operands, and what follows is a comment.
  bool skip_to_next_argument() {
    if (!macro_modes.mri) {
      text_.skip_comma();
      return true;
    }
    text_.accept(',');
    return !util::is_blank(text_.peek());
  }

  void complete_formals() {
    for (formal_entry& formal : macro_.formals) {
      // An argument that was given but is empty counts as missing too.
      if (formal.kind == formal_kind::required && formal.actual.empty()) {
        kel_error("Missing value for required parameter `%s' of macro `%s'", formal.name,
                  macro_.name);
      }
      if (formal.index == argument_count_index && macro_modes.mri) {
        formal.actual = std::to_string(argument_count_);
      }
    }
  }

  macro_entry& macro_;
  MacroText text_;
  int next_index_ = 0;
  int argument_count_ = 0;
  bool keyword_seen_ = false;
};

}  // namespace

std::optional<string_buffer> macro_expand_call(std::string_view statement) {
  MacroText text{statement};
  macro_entry* macro = macro_find(text.take_token());
  if (macro == nullptr) return std::nullopt;

  const MacroText arguments{text.take(text.rest().find_first_of("\r\n"))};
  const size_t lasting_formals = macro->formals.size();
  string_buffer expansion;
  if (const macro_error error = ArgumentBinder{*macro, arguments}.bind_all()) {
    kel_error("%s", *error);
  } else {
    expand_macro_body(macro->body.view(), macro->formals, macro->definition, expansion);
  }
  // Not before the expansion, since the body may refer to the qualifier and the surplus arguments.
  // After an error they must go as well, or they would pile up in the entry.
  macro->formals.shrink_to(lasting_formals);
  return expansion;
}

}  // namespace kel
