// What each kind of component must be made of.

#include "utility-library/demangle/itanium/component.h"

namespace util {
namespace {

// Holds the rules for which operands a component needs, and fills single components for callers
// that build a tree by hand. The fill functions check their arguments first and then assign the
// whole component at once, so a refusal leaves it as it was and a success resets the fields that
// are not named. Those that take a name share this last step, which keeps a pointer to the name
// and makes no copy.
bool fill_named(itanium_component& component, itanium_kind kind, int number,
                itanium_component* name) {
  if (name != nullptr) component = {.kind = kind, .number = number, .left = name};
  return name != nullptr;
}

}  // namespace

bool itanium_operands_suffice(itanium_kind kind, const itanium_component* left,
                              const itanium_component* right) {
  // A throwaway component, made so that the kind can be asked the questions that are members.
  const itanium_component made{.kind = kind};
  const bool needs_other_fields =
      made.is(IC_NAME, IC_TEMPLATE_PARAM, IC_FUNCTION_PARAM, IC_CTOR, IC_DTOR, IC_STD_SUBSTITUTION,
              IC_BUILTIN_TYPE, IC_FIXED_TYPE, IC_OPERATOR, IC_EXTENDED_OPERATOR, IC_CHARACTER,
              IC_NUMBER, IC_LAMBDA, IC_DEFAULT_ARG, IC_UNNAMED_TYPE);
  // Their number, text or flags cannot be given through two operands, so they are refused whatever
  // the operands are.
  if (needs_other_fields) return false;

  const bool is_filled_later = made.is_cv_qualifier() || made.is_function_qualifier() ||
                               made.is(IC_FUNCTION_TYPE, IC_ARGLIST, IC_TEMPLATE_ARGLIST);
  // Null operands are accepted here, because the parts may be linked in afterwards.
  if (is_filled_later) return true;
  // The left operand may be null, as for an array without a dimension.
  if (made.is(IC_ARRAY_TYPE, IC_INITIALIZER_LIST)) return right != nullptr;

  const bool needs_both =
      made.is(IC_QUAL_NAME, IC_LOCAL_NAME, IC_TYPED_NAME, IC_TEMPLATE, IC_CONSTRUCTION_VTABLE,
              IC_VENDOR_TYPE_QUAL, IC_MEMBER_POINTER_TYPE, IC_VECTOR_TYPE, IC_UNARY, IC_BINARY,
              IC_BINARY_ARGS, IC_TRINARY, IC_TRINARY_ARG1, IC_LITERAL, IC_LITERAL_NEG,
              IC_COMPOUND_NAME, IC_TAGGED_NAME, IC_CLONE);
  // Kinds in neither list need just the left one: IC_POINTER passes with a null right operand, and
  // IC_TEMPLATE does not.
  return left != nullptr && (right != nullptr || !needs_both);
}

// Qualifiers are chained through their left operands, so IC_CONST_THIS over IC_REFERENCE_THIS over
// a name yields the name. Null yields null.
itanium_component* itanium_without_function_qualifiers(itanium_component* component) {
  while (component != nullptr && component->is_function_qualifier()) component = component->left;
  return component;
}

// The component keeps a view, so the characters must outlive it.
bool itanium_fill_name(itanium_component& component, std::string_view text) {
  if (!text.empty()) component = {.kind = IC_NAME, .text = text};
  return !text.empty();
}

bool itanium_fill_extended_operator(itanium_component& component, int operand_count,
                                    itanium_component* name) {
  return operand_count >= 0 && fill_named(component, IC_EXTENDED_OPERATOR, operand_count, name);
}

bool itanium_fill_ctor(itanium_component& component, itanium_ctor_kind kind,
                       itanium_component* name) {
  // The upper bound refuses numbers cast to the enum from outside its range, and has to move if a
  // kind is added after object_group.
  return kind != itanium_ctor_kind::none && kind <= itanium_ctor_kind::object_group &&
         fill_named(component, IC_CTOR, static_cast<int>(kind), name);
}

// The numbers differ from those of constructors: base_object is stored as 3 here and as 2 there.
bool itanium_fill_dtor(itanium_component& component, itanium_dtor_kind kind,
                       itanium_component* name) {
  return kind != itanium_dtor_kind::none && kind <= itanium_dtor_kind::object_group &&
         fill_named(component, IC_DTOR, static_cast<int>(kind), name);
}

}  // namespace util
