// Each open conditional has a frame on a stack. Once one of its branches has been taken, or if it
// was opened inside a false branch, it is dead, and all its remaining branches are false.

#include "assembler/directives/conditionals.h"

#include <algorithm>
#include <array>
#include <vector>

#include "assembler/conditional_hooks.h"
#include "assembler/directives/quoted_strings.h"
#include "assembler/directives/statement_end.h"
#include "assembler/expressions/parser.h"
#include "assembler/fragments/subsection.h"
#include "assembler/input/input_stack.h"
#include "assembler/listing_hooks.h"
#include "assembler/settings.h"
#include "assembler/symbols/symbol_table.h"

namespace kel {
namespace {

// The state of one open conditional. `inside_false_branch` is fixed when the frame is made,
// `dead_tree` only ever goes from false to true, and `ignoring` is worked out anew for each
// branch.
struct cond_frame {
  source_position if_place;
  source_position else_place;  // of the last ".else" or ".elseif"
  // The value of `macro_nesting` at the opening, by which `cond_finish_check` and
  // `cond_exit_macro` find conditionals that a macro left open.
  int macro_level = 0;
  bool inside_false_branch = false;
  bool dead_tree = false;
  bool ignoring = false;
  // Set by `s_else` alone. After an ".elseif" it stays false, so further branches may follow.
  bool else_seen = false;
};

// The innermost conditional is at the back. Adding a frame may move the others, so a reference to
// a frame must not be kept across `open_conditional`.
constinit std::vector<cond_frame> open_frames;

// With "-ac" the listing leaves out the outermost false branches.
void set_listing(const cond_frame& frame, int request) {
  // A conditional nested in a false branch must leave the listing alone, or its ".endif" would
  // turn the listing on again while the outer branch is still false.
  if (settings.listing_options.has(listing_no_false_conditionals) && !frame.inside_false_branch) {
    listing_list(request);
  }
}

void enter_branch(cond_frame& frame, bool condition) {
  // The frame's flag and the global one are set together, since the global one mirrors the
  // innermost frame. In a dead tree even a true condition gives an ignored branch.
  cond_ignore_input = frame.ignoring = frame.dead_tree || !condition;
}

void enter_later_branch(cond_frame& frame, bool condition) {
  enter_branch(frame, condition);
  // A later branch can change the state either way, so the listing is switched on as well as off,
  // where an opening conditional only ever switches it off.
  set_listing(frame, frame.ignoring ? listing_off_after_this_line : listing_on);
}

void leave_branch(cond_frame& frame) {
  frame.else_place = kel_where();
  // Must run before `enter_branch` overwrites `ignoring`, which here still describes the branch
  // that ends. After ".if 1" it is false, so the tree dies; after ".if 0" it is true, and a later
  // branch can still be taken.
  frame.dead_tree = frame.dead_tree || !frame.ignoring;
}

void open_conditional(bool condition) {
  // `cond_ignore_input` still describes the surrounding branch here. It has to be saved in the
  // frame before `enter_branch` replaces it.
  cond_frame& frame = open_frames.emplace_back(cond_frame{.if_place = kel_where(),
                                                          .macro_level = macro_nesting,
                                                          .inside_false_branch = cond_ignore_input,
                                                          .dead_tree = cond_ignore_input});
  enter_branch(frame, condition);
  if (frame.ignoring) set_listing(frame, listing_off_after_this_line);
}

// The branch is assembled when the test and the wanted outcome agree. With `when_false` and a test
// that fails, this is false == false, so the condition is true.
void open_conditional(bool test, int sense) { open_conditional(test == (sense == when_true)); }

void close_conditional() {
  open_frames.pop_back();
  // The enclosing frame gives the state back; with no frame left, everything is assembled. The
  // stack must not be empty on entry, which the callers check first.
  cond_ignore_input = !open_frames.empty() && open_frames.back().ignoring;
}

bool has_frame_from_level(int macro_level) {
  // Looking at the innermost frame is enough, because conditionals opened in a deeper macro lie
  // above those opened outside it.
  return !open_frames.empty() && open_frames.back().macro_level >= macro_level;
}

void point_to_earlier_branches(const cond_frame& frame) {
  kel_error_where(frame.else_place, "here is the previous \".else\"");
  kel_error_where(frame.if_place, "here is the previous \".if\"");
}

// In MRI syntax anything may follow a directive that has no operands.
void end_bare_directive() {
  if (settings.mri_mode) skip_rest_of_statement();
  require_end_of_statement();
}

// The comparison is signed, with zero on the right: for `expr_op::lt` a value of -1 holds and 0
// does not.
bool compare_with_zero(kel_signed value, int comparison) {
  switch (static_cast<expr_op>(comparison)) {
    case expr_op::eq: return value == 0;
    case expr_op::ne: return value != 0;
    case expr_op::lt: return value < 0;
    case expr_op::le: return value <= 0;
    case expr_op::ge: return value >= 0;
    case expr_op::gt: return value > 0;
    default: kel_internal_error();
  }
}

// The usual reason for a condition that is not constant: a symbol that is not yet defined.
const symbol* undefined_operand(const expression& operand) {
  // The added symbol is tried first, so it is the one named when both are undefined. An equated
  // symbol is passed over, and if nothing is found the message names no symbol.
  for (const symbol* sym : {operand.add_symbol, operand.op_symbol}) {
    if (sym != nullptr && !S_IS_DEFINED(*sym) && !symbol_is_equated(*sym)) return sym;
  }
  return nullptr;
}

void report_not_constant(const expression& operand, const char* directive) {
  if (const symbol* sym = undefined_operand(operand)) {
    kel_error("non-constant expression in \"%s\" statement: `%s' is not defined", directive,
              S_GET_NAME(*sym));
  } else {
    kel_error("non-constant expression in \"%s\" statement", directive);
  }
}

// An operand whose value cannot matter is not evaluated, and gets no message.
bool read_condition(bool matters, int comparison, const char* directive) {
  // The false returned here decides nothing: both callers pass `matters` as false only when the
  // tree is dead, and `enter_branch` then ignores the condition.
  if (!matters) {
    skip_rest_of_statement();
    return false;
  }
  skip_blank();
  const expression operand = parse_expression(expr_mode::evaluate);
  // The error does not stop the work. The constant part is still compared, so the caller gets a
  // condition and its ".endif" has a frame to close.
  if (operand.op != expr_op::constant) report_not_constant(operand, directive);
  return compare_with_zero(as_signed(operand.add_number), comparison);
}

bool is_defined(const symbol* sym) {
  // A name that stands for a register does not count as defined, even though it has a symbol.
  return sym != nullptr && (S_IS_DEFINED(*sym) || symbol_is_equated(*sym)) &&
         S_GET_SEGMENT(*sym) != register_section;
}

// Text in apostrophes, of which two stand for one, or else the text up to the delimiter.
std::string_view cond_read_string_operand(char delimiter) {
  skip_blank();
  const char* start = input_position;
  if (*start != '\'') {
    while (!at_statement_end() && *input_position != delimiter) ++input_position;
    const std::string_view text = input_since(start);
    // Trailing blanks are dropped. For text that is all blank the search gives `npos`, and adding
    // 1 wraps to 0, which leaves an empty view.
    return text.substr(0, text.find_last_not_of(" \t") + 1);
  }

  const auto at_line_end = [] { return *input_position == '\n' || *input_position == '\0'; };
  // Each round takes one stretch between apostrophes. In 'it''s' the second round starts at the
  // doubled apostrophe, and the view returned keeps all the apostrophes as written. A missing
  // closing one ends the text at the end of the line.
  while (accept_char('\'')) {
    while (!at_line_end() && *input_position++ != '\'') {
    }
  }
  const std::string_view text = input_since(start);
  skip_blank();
  return text;
}

}  // namespace

bool is_conditional_directive(std::string_view name) {
  // Prefixes cover the whole family: ".if" also admits ".ifdef" and ".ifc", and ".else" also
  // admits ".elseif".
  constexpr std::array<std::string_view, 4> prefixes{".if", ".else", ".endif", ".endc"};
  return std::any_of(prefixes.begin(), prefixes.end(), [name](std::string_view prefix) {
    return util::starts_with_ignoring_case(name, prefix);
  });
}

void cond_finish_check(int macro_level) {
  if (!has_frame_from_level(macro_level)) return;
  if (macro_level == all_macro_levels) {
    kel_error("end of file inside conditional");
  } else {
    kel_error("end of macro inside conditional");
  }
  // Only the innermost open conditional is reported, and it stays open; `cond_exit_macro` is what
  // closes frames.
  const cond_frame& frame = open_frames.back();
  kel_error_where(frame.if_place, "here is the start of the unterminated conditional");
  if (frame.else_seen) {
    kel_error_where(frame.else_place, "here is the \"else\" of the unterminated conditional");
  }
}

void cond_exit_macro(int macro_level) {
  while (has_frame_from_level(macro_level)) close_conditional();
}

void s_if(int comparison) {
  {
    const MriField field;
    // The operand is read before the frame exists, while `cond_ignore_input` still tells of the
    // surrounding code. In a false branch a frame is opened all the same, to be matched by its
    // ".endif".
    open_conditional(read_condition(!cond_ignore_input, comparison, ".if"));
  }
  require_end_of_statement();
}

void s_ifdef(int sense) {
  skip_blank();
  if (!is_name_start(*input_position) && *input_position != '"') {
    kel_error("invalid identifier for \".ifdef\"");
    skip_rest_of_statement();
    return;
  }
  open_conditional(is_defined(symbol_find_name(expr_get_symbol_name())), sense);
  require_end_of_statement();
}

void s_ifb(int sense) {
  open_conditional(is_statement_end_next(), sense);
  // Whatever follows was the operand under test and not junk, so it is passed over without a
  // message.
  input_position = statement_end_quietly(input_position);
}

void s_ifc(int sense) {
  {
    const MriField field;
    const std::string_view first = cond_read_string_operand(',');
    // After this message the frame is still opened, so that the later ".endif" has its match.
    if (!accept_char(',')) kel_error("bad format for ifc or ifnc");
    open_conditional(first == cond_read_string_operand(';'), sense);
  }
  require_end_of_statement();
}

void s_ifeqs(int sense) {
  const std::optional<std::string_view> first = copy_nul_free_string();
  if (!first) return;
  if (!accept_comma()) {
    kel_error(".ifeqs syntax error");
    skip_rest_of_statement();
    return;
  }
  const std::optional<std::string_view> second = copy_nul_free_string();
  if (!second) return;
  open_conditional(*first == *second, sense);
  require_end_of_statement();
}

void s_elseif(int comparison) {
  if (open_frames.empty()) {
    kel_error("\".elseif\" without matching \".if\"");
    skip_rest_of_statement();
    return;
  }
  cond_frame& frame = open_frames.back();
  if (frame.else_seen) {
    kel_error("\".elseif\" after \".else\"");
    point_to_earlier_branches(frame);
  } else {
    leave_branch(frame);
    // A provisional value, which decides whether the operand is evaluated. After a branch that was
    // taken, an undefined symbol in ".elseif" thus gives no error.
    frame.ignoring = frame.dead_tree;
  }
  enter_later_branch(frame, read_condition(!frame.ignoring, comparison, ".elseif"));
  require_end_of_statement();
}

void s_else(int) {
  if (open_frames.empty()) {
    kel_error("\".else\" without matching \".if\"");
  } else if (cond_frame& frame = open_frames.back(); frame.else_seen) {
    kel_error("duplicate \".else\"");
    point_to_earlier_branches(frame);
  } else {
    leave_branch(frame);
    // The condition is always true, so `dead_tree` alone decides: after ".if 0" the branch is
    // assembled, after ".if 1" it is not.
    enter_later_branch(frame, true);
    frame.else_seen = true;
  }
  end_bare_directive();
}

void s_endif(int) {
  if (open_frames.empty()) {
    kel_error("\".endif\" without \".if\"");
  } else {
    // Has to come before the frame is popped, since `set_listing` reads it and `close_conditional`
    // recomputes `cond_ignore_input`.
    if (cond_ignore_input) set_listing(open_frames.back(), listing_on);
    close_conditional();
  }
  end_bare_directive();
}

}  // namespace kel
