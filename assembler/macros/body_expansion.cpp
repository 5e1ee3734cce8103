// The body is plain text. It is copied from left to right, and each character that may start a
// reference has a rule; what turns out to name no formal is written back as it stood.

#include "assembler/macros/body_expansion.h"

#include <string>

#include "assembler/input/cursor.h"
#include "assembler/macro_modes.h"
#include "assembler/macros/macro_text.h"

namespace kel {
namespace {

constinit struct {
  uint32_t expansions = 0;
  uint32_t local_names = 0;
} counters;

constexpr std::string_view missing_parenthesis = "missing `)'";
constexpr std::string_view local_keyword = "LOCAL";

// Whether a name is a reference even without a backslash before it.
bool bare_names_refer() { return macro_modes.alternate || macro_modes.mri; }

class BodyExpander {
 public:
  // Only a macro has a definition, and only its body may declare local names.
  BodyExpander(std::string_view body, FormalList& formals, const source_position* definition,
               string_buffer& out)
      : text_(body), formals_(formals), definition_(definition), out_(out) {}

  macro_error run() {
    const size_t declared = formals_.size();
    while (!text_.at_end()) expand_next();
    formals_.shrink_to(declared);
    return error_;
  }

 private:
  void expand_next() {
    const char c = text_.peek();
    if (text_.accept('&')) {
      expand_ampersand();
    } else if (text_.accept('\\')) {
      expand_backslash();
    } else if (bare_names_refer() && is_name_start(c) && !is_hidden_by_quotes()) {
      expand_bare_name();
    } else if (macro_modes.strip_at && text_.accept('@')) {
      if (text_.accept('@')) out_.append('@');
    } else if (macro_modes.mri && text_.accept("==")) {
      expand_presence_test();
    } else {
      if (c == '"' || (c == '\'' && macro_modes.mri)) in_quotes_ = !in_quotes_;
      if (c == '\n') ++lines_copied_;
      out_.append(c);
      text_.take(1);
    }
    after_at_sign_ = c == '@';
  }

  bool is_hidden_by_quotes() const { return in_quotes_ && macro_modes.strip_at && !after_at_sign_; }

  void expand_ampersand() {
    if (!macro_modes.mri) {
      expand_reference("&", '&');
    } else if (is_name_start(text_.peek(1)) && text_.accept('&')) {
      expand_reference("", '\'');
    } else {
      out_.append('&');
    }
  }

  void expand_backslash() {
    if (text_.accept('(')) {
      out_.append(text_.take(text_.rest().find(')')));
      if (!text_.accept(')')) report_missing_parenthesis();
    } else if (text_.accept('@')) {
      out_.append(util::format("%d", counters.expansions));
    } else if (text_.accept('&')) {
      out_.append("\\&");
    } else if (macro_modes.mri && util::is_letter_or_digit(text_.peek())) {
      expand_numbered_formal(text_.take(1).front());
    } else {
      expand_reference("\\", '\'');
    }
  }

  // The number is one digit of base 36: 0 for the qualifier, 1 for the first argument.
  void expand_numbered_formal(char digit) {
    const int number = util::is_digit(digit) ? digit - '0' : util::to_lower(digit) - 'a' + 10;
    if (const formal_entry* formal = formals_.find_by_index(number - 1)) {
      out_.append(formal->value());
    }
  }

  void expand_bare_name() {
    const bool declares_locals = definition_ != nullptr && !in_quotes_ &&
                                 util::starts_with_ignoring_case(text_.rest(), local_keyword) &&
                                 util::is_blank(text_.peek(local_keyword.size()));
    if (declares_locals) {
      declare_local_names();
    } else {
      expand_reference("", in_quotes_ && macro_modes.strip_at ? '@' : '\'');
    }
  }

  // `opener` is what came before the name. A `closer` after the name belongs to the reference.
  void expand_reference(std::string_view opener, char closer) {
    const std::string_view name = text_.take_name();
    const bool joined = macro_modes.alternate && text_.accept('&');
    const bool takes_closer = macro_modes.strip_at ? closer == '@' : !macro_modes.mri;
    const bool closed = takes_closer && text_.accept(closer);

    const formal_entry* formal = closer == '@' && !closed ? nullptr : formals_.find(name);
    if (formal != nullptr) {
      out_.append(formal->value());
      return;
    }
    out_.append(opener);
    out_.append(name);
    if (closer == '&' && (joined || closed)) out_.append('&');
  }

  void expand_presence_test() {
    const std::string_view name = text_.take_token();
    if (const formal_entry* formal = formals_.find(name)) {
      out_.append(formal->actual.empty() ? "0" : "-1");
    } else {
      out_.append("==");
      out_.append(name);
    }
  }

  // The list ends at anything that is no name, and that is left for the statement reader.
  void declare_local_names() {
    text_.take(local_keyword.size());
    for (text_.skip_white(); is_name_start(text_.peek()); text_.skip_comma()) {
      const std::string_view name = text_.take_token();
      if (formals_.find(name) != nullptr) {
        kel_error_where(current_line(),
                        "`%s' was already used as parameter (or another local) name", name);
        continue;
      }
      formals_.add({.name = std::string{name},
                    .actual = util::format("LL%04x", ++counters.local_names),
                    .index = local_name_index});
    }
  }

  void report_missing_parenthesis() {
    if (definition_ != nullptr) {
      kel_error_where(current_line(), "%s", missing_parenthesis);
    } else {
      error_ = missing_parenthesis;
    }
  }

  source_position current_line() const {
    return {definition_->file, definition_->line + lines_copied_};
  }

  MacroText text_;
  FormalList& formals_;
  const source_position* definition_;
  string_buffer& out_;
  macro_error error_;
  uint32_t lines_copied_ = 0;
  bool in_quotes_ = false;
  bool after_at_sign_ = false;
};

}  // namespace

void expand_macro_body(std::string_view body, FormalList& formals, source_position definition,
                       string_buffer& out) {
  BodyExpander{body, formals, &definition, out}.run();
  ++counters.expansions;
}

macro_error expand_repeated_body(std::string_view body, FormalList& formals, string_buffer& out) {
  return BodyExpander{body, formals, nullptr, out}.run();
}

}  // namespace kel
