// ".irp" and ".irpc" expand their body like that of a macro with a single formal; ".rept" only
// copies it.

#include "assembler/macros/repeat_blocks.h"

#include <string>
#include <utility>

#include "assembler/conditional_hooks.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/input/input_stack.h"
#include "assembler/macro_hooks.h"
#include "assembler/macros/body_expansion.h"
#include "assembler/macros/macro_text.h"

namespace kel {
namespace {

constexpr size_t npos = std::string_view::npos;

// Hands out the values of ".irp" or ".irpc" one by one. An empty list has one value, which is
// empty.
class ValueList {
 public:
  ValueList(MacroText text, int unit)
      : text_(text),
        by_character_(unit == for_each_character),
        owes_empty_value_(text.at_end()),
        in_quotes_(by_character_ && text_.accept('"')) {}

  std::optional<std::string> next() {
    if (std::exchange(owes_empty_value_, false)) return std::string{};
    if (text_.at_end()) return std::nullopt;
    if (by_character_) return next_character();
    std::string value = text_.take_argument();
    text_.skip_comma();
    return value;
  }

 private:
  std::optional<std::string> next_character() {
    const std::string_view character = text_.take(1);
    if (character == "\"") {
      in_quotes_ = !in_quotes_;
      if (text_.rest().find_first_not_of(" \t") == npos) return std::nullopt;
    }
    if (!in_quotes_) text_.skip_white();
    return std::string{character};
  }

  MacroText text_;
  bool by_character_;
  bool owes_empty_value_;
  bool in_quotes_;
};

macro_error macro_expand_irp(int unit, MacroText operands, string_buffer& out) {
  const std::optional<string_buffer> body = macro_collect_body(repeat_keywords);
  if (!body) return "unexpected end of file in irp or irpc";

  operands.skip_white();
  const std::string_view name = operands.take_token();
  if (name.empty()) return "missing model parameter";
  operands.skip_comma();

  FormalList formals;
  formals.add({.name = std::string{name}, .index = 1});
  ValueList values{operands, unit};
  while (std::optional<std::string> value = values.next()) {
    formals[0].actual = std::move(*value);
    if (const macro_error error = expand_repeated_body(body->view(), formals, out)) return error;
  }
  return std::nullopt;
}

}  // namespace

void s_rept(int) { repeat_block(as_signed(parse_absolute_value()), repeat_keywords); }

void s_irp(int unit) {
  const source_position where = kel_where();
  const std::string operands{take_rest_of_statement()};
  string_buffer expansion;
  if (const macro_error error = macro_expand_irp(unit, MacroText{operands}, expansion)) {
    kel_error_where(where, "%s", *error);
  }
  input_scrub_include_buffer(std::move(expansion), text_origin::expansion);
}

void repeat_block(kel_signed count, block_keywords keywords) {
  do_repeat_with_expander(count, keywords, {});
}

void do_repeat_with_expander(kel_signed count, block_keywords keywords, std::string_view expander) {
  if (count < 0) {
    kel_error("negative count for %s - ignored", keywords.start);
    count = 0;
  }
  const std::optional<string_buffer> body = macro_collect_body(keywords);
  if (!body) {
    kel_error("%s without %s", keywords.start, keywords.end);
    return;
  }
  input_scrub_include_buffer(repeat_text(body->view(), count, expander), text_origin::expansion);
}

string_buffer repeat_text(std::string_view body, kel_value count, std::string_view expander) {
  const size_t place = expander.empty() ? npos : body.find(expander);
  string_buffer copies;
  copies.grow(uint64_t{count} * body.size());
  while (count-- > 0) {
    copies.append(body.substr(0, place));
    if (place == npos) continue;
    copies.append(util::format("%lu", count));
    copies.append(body.substr(place + expander.size()));
  }
  return copies;
}

void skip_to_repeat_end(int extra) {
  cond_exit_macro(macro_nesting);
  for (int level = 0; level <= extra; ++level) input_scrub_abandon();
}

}  // namespace kel
