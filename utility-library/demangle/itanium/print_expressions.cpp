// Prints operators, expressions and literals. Precedence is not considered: every operand that is
// more than a name stands in parentheses.

#include <optional>

#include "utility-library/characters.h"
#include "utility-library/demangle/itanium/printer.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// A binary or ternary expression, out of the nodes that hold its operands.
struct operation {
  const itanium_component& op;
  const itanium_component* first;
  const itanium_component* second;
  const itanium_component* third = nullptr;
};

bool is_of_kind(const itanium_component* component, itanium_kind kind) {
  return component != nullptr && component->is(kind);
}

std::optional<operation> as_operation(const itanium_component* expression) {
  if (expression == nullptr || expression->left == nullptr) return std::nullopt;
  const itanium_component* operands = expression->right;
  if (expression->is(IC_BINARY) && is_of_kind(operands, IC_BINARY_ARGS)) {
    return operation{*expression->left, operands->left, operands->right};
  }
  if (expression->is(IC_TRINARY) && is_of_kind(operands, IC_TRINARY_ARG1) &&
      is_of_kind(operands->right, IC_TRINARY_ARG2)) {
    return operation{*expression->left, operands->left, operands->right->left,
                     operands->right->right};
  }
  return std::nullopt;
}

bool is_selector(const itanium_component& op) { return op.is_operator("di", "dx", "dX"); }

bool is_vendor_alignof(const itanium_component& op) {
  return op.is(IC_EXTENDED_OPERATOR) && is_of_kind(op.left, IC_NAME) &&
         std::string_view{"__alignof__"}.starts_with(op.left->text);
}

void itanium_print_expr_op(itanium_print_state& state, const itanium_component* op) {
  if (is_of_kind(op, IC_OPERATOR)) return itanium_print(state, op->operator_info().name);
  itanium_print(state, op);
}

int64_t count_arguments(itanium_print_state& state, const itanium_component* list) {
  int64_t count = 0;
  for (; list != nullptr && list->left != nullptr && state.budget.spend(); list = list->right) {
    const itanium_component& argument = *list->left;
    count += argument.is(IC_PACK_EXPANSION) ? itanium_pattern_length(state, argument.left) : 1;
  }
  return count;
}

void print_unary(itanium_print_state& state, const itanium_component& op,
                 const itanium_component* operand) {
  if (op.is(IC_OPERATOR) && is_of_kind(operand, IC_BINARY_ARGS)) {  // postfix
    itanium_print_subexpr(state, operand->left);
    return itanium_print_expr_op(state, &op);
  }
  if (op.is_operator("sZ"))
    return itanium_append_number(state, itanium_pattern_length(state, operand));
  if (op.is_operator("sP")) return itanium_append_number(state, count_arguments(state, operand));

  // The address of a member function is taken without its parameters.
  if (op.is_operator("ad") && is_of_kind(operand, IC_TYPED_NAME) &&
      is_of_kind(operand->left, IC_QUAL_NAME) && is_of_kind(operand->right, IC_FUNCTION_TYPE)) {
    operand = operand->left;
  }
  if (op.is(IC_CAST)) {
    itanium_print(state, "(", op.left, ")");
  } else {
    itanium_print_expr_op(state, &op);
  }
  if (op.is_operator("gs")) return itanium_print(state, operand);
  if (op.is_operator("st") || is_vendor_alignof(op)) return itanium_print(state, "(", operand, ")");
  itanium_print_subexpr(state, operand);
}

// The first operand is the operator that is folded.
void itanium_print_fold_expression(itanium_print_state& state, const operation& fold) {
  const ScopedValue whole_pack{state.pack_index, itanium_whole_pack};
  itanium_print(state, "(");
  if (!fold.op.is_operator("fl")) {
    itanium_print_subexpr(state, fold.second);
    itanium_print_expr_op(state, fold.first);
  }
  itanium_print(state, "...");
  if (!fold.op.is_operator("fr")) {
    itanium_print_expr_op(state, fold.first);
    itanium_print_subexpr(state, fold.op.is_operator("fl") ? fold.second : fold.third);
  }
  itanium_print(state, ")");
}

// ".member=value", "[index]=value" or "[first ... last]=value". Selectors may be chained.
void itanium_print_selector_init(itanium_print_state& state, const operation& init) {
  const itanium_component* value = init.second;
  if (init.op.is_operator("di")) {
    itanium_print(state, ".", init.first);
  } else if (init.op.is_operator("dx")) {
    itanium_print(state, "[", init.first, "]");
  } else {
    itanium_print(state, "[", init.first, " ... ", init.second, "]");
    value = init.third;
  }
  const std::optional<operation> chained = as_operation(value);
  if (chained && is_selector(chained->op)) return itanium_print(state, value);
  itanium_print(state, "=");
  itanium_print_subexpr(state, value);
}

// A function that is called shows its arguments in place of its parameter types.
void print_call(itanium_print_state& state, const operation& call) {
  const itanium_component* function = call.first;
  if (is_of_kind(function, IC_TYPED_NAME)) {
    if (!is_of_kind(function->right, IC_FUNCTION_TYPE)) return state.fail();
    function = function->left;
  }
  itanium_print_subexpr(state, function);
  itanium_print_subexpr(state, call.second);
}

void print_binary(itanium_print_state& state, const operation& binary) {
  const itanium_component& op = binary.op;
  if (op.is_named_cast()) {
    return itanium_print(state, op.operator_info().name, "<", binary.first, ">(", binary.second,
                         ")");
  }
  if (op.is_operator("cl")) return print_call(state, binary);

  // A bare ">" would end the template arguments around it.
  const bool in_parentheses = op.is_operator("gt");
  if (in_parentheses) itanium_print(state, "(");
  itanium_print_subexpr(state, binary.first);
  if (op.is_operator("ix")) return itanium_print(state, "[", binary.second, "]");
  itanium_print_expr_op(state, &op);
  itanium_print_subexpr(state, binary.second);
  if (in_parentheses) itanium_print(state, ")");
}

void print_conditional(itanium_print_state& state, const operation& conditional) {
  itanium_print_subexpr(state, conditional.first);
  itanium_print(state, "?");
  itanium_print_subexpr(state, conditional.second);
  itanium_print(state, " : ");
  itanium_print_subexpr(state, conditional.third);
}

// The operands are the placement arguments, the type and the initializer.
void print_new(itanium_print_state& state, const operation& creation) {
  itanium_print(state, "new ");
  if (creation.first == nullptr || creation.first->left != nullptr) {
    itanium_print_subexpr(state, creation.first);
    itanium_print(state, " ");
  }
  itanium_print(state, creation.second);
  if (creation.third != nullptr) itanium_print_subexpr(state, creation.third);
}

void print_operation(itanium_print_state& state, const itanium_component& expression) {
  const std::optional<operation> parts = as_operation(&expression);
  if (!parts) return state.fail();
  if (parts->op.is_fold()) return itanium_print_fold_expression(state, *parts);
  if (is_selector(parts->op)) return itanium_print_selector_init(state, *parts);
  if (expression.is(IC_BINARY)) return print_binary(state, *parts);
  if (parts->op.is_operator("qu")) return print_conditional(state, *parts);
  print_new(state, *parts);
}

void print_literal(itanium_print_state& state, const itanium_component& literal) {
  const itanium_component* type = literal.left;
  const itanium_component* value = literal.right;
  if (type == nullptr || value == nullptr) return state.fail();
  const std::string_view sign = literal.is(IC_LITERAL_NEG) ? "-" : "";

  switch (type->is(IC_BUILTIN_TYPE) ? type->builtin_info().literal_form
                                    : itanium_literal_form::cast) {
    case itanium_literal_form::integer:
      return itanium_print(state, sign, value, type->builtin_info().literal_suffix);
    case itanium_literal_form::floating:
      return itanium_print(state, "(", type, ")", sign, "[", value, "]");
    case itanium_literal_form::boolean:
      if (sign.empty() && value->text == "0") return itanium_print(state, "false");
      if (sign.empty() && value->text == "1") return itanium_print(state, "true");
      break;
    case itanium_literal_form::cast: break;
  }
  itanium_print(state, "(", type, ")", sign, value);
}

void print_function_param(itanium_print_state& state, const itanium_component& parameter) {
  if (parameter.number == 0) return itanium_print(state, "this");
  itanium_print(state, "{parm#");
  itanium_append_number(state, parameter.number);
  itanium_print(state, "}");
}

}  // namespace

void itanium_print_expression(itanium_print_state& state, const itanium_component& expression) {
  switch (expression.kind) {
    case IC_FUNCTION_PARAM: return print_function_param(state, expression);
    case IC_INITIALIZER_LIST:
      if (expression.left != nullptr) itanium_print(state, expression.left);
      return itanium_print(state, "{", expression.right, "}");
    case IC_LITERAL:
    case IC_LITERAL_NEG: return print_literal(state, expression);
    case IC_NULLARY: return itanium_print_expr_op(state, expression.left);
    case IC_UNARY:
      if (expression.left == nullptr) return state.fail();
      return print_unary(state, *expression.left, expression.right);
    default: return print_operation(state, expression);
  }
}

void itanium_print_subexpr(itanium_print_state& state, const itanium_component* expression) {
  if (expression != nullptr &&
      expression->is(IC_NAME, IC_QUAL_NAME, IC_INITIALIZER_LIST, IC_FUNCTION_PARAM)) {
    return itanium_print(state, expression);
  }
  itanium_print(state, "(", expression, ")");
}

void itanium_print_operator_name(itanium_print_state& state, const itanium_component& op) {
  if (is_vendor_alignof(op)) return itanium_print(state, op.left);
  if (op.is(IC_EXTENDED_OPERATOR)) return itanium_print(state, "operator ", op.left);
  std::string_view name = op.operator_info().name;
  if (name.ends_with(' ')) name.remove_suffix(1);
  itanium_append_buffer(state, is_lower(name.front()) ? "operator " : "operator");
  itanium_print(state, name);
}

}  // namespace util
