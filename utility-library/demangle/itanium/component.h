// The tree that a mangled C++ name is parsed into. A substitution makes no copy, so one component
// may have many parents. Components point only at the name, at constant texts and at each other.

#pragma once

#include <cstdint>
#include <string_view>

#include "utility-library/demangle/itanium/tables.h"

namespace util {

// The comments name the left operand and the right one, or the other fields that are used.
enum itanium_kind : uint8_t {
  IC_NAME,                   // text
  IC_QUAL_NAME,              // scope, member
  IC_LOCAL_NAME,             // function, entity
  IC_TYPED_NAME,             // name, type
  IC_TEMPLATE,               // name, arguments
  IC_TEMPLATE_PARAM,         // number, from 0
  IC_FUNCTION_PARAM,         // number, from 1; 0 is `this`
  IC_CTOR,                   // class name; the number is an `itanium_ctor_kind`
  IC_DTOR,                   // class name; the number is an `itanium_dtor_kind`
  IC_VTABLE,                 // type
  IC_VTT,                    // type
  IC_CONSTRUCTION_VTABLE,    // base, derived type
  IC_TYPEINFO,               // type
  IC_TYPEINFO_NAME,          // type
  IC_TYPEINFO_FN,            // type
  IC_THUNK,                  // encoding
  IC_VIRTUAL_THUNK,          // encoding
  IC_COVARIANT_THUNK,        // encoding
  IC_JAVA_CLASS,             // type
  IC_GUARD,                  // name
  IC_TLS_INIT,               // name
  IC_TLS_WRAPPER,            // name
  IC_REFERENCE_TEMPORARY,    // name, IC_NUMBER
  IC_HIDDEN_ALIAS,           // encoding
  IC_STD_SUBSTITUTION,       // text
  IC_RESTRICT,               // type
  IC_VOLATILE,               // type
  IC_CONST,                  // type
  IC_RESTRICT_THIS,          // function
  IC_VOLATILE_THIS,          // function
  IC_CONST_THIS,             // function
  IC_REFERENCE_THIS,         // function
  IC_RVALUE_REFERENCE_THIS,  // function
  IC_VENDOR_TYPE_QUAL,       // type, qualifier
  IC_POINTER,                // type
  IC_REFERENCE,              // type
  IC_RVALUE_REFERENCE,       // type
  IC_COMPLEX,                // type
  IC_IMAGINARY,              // type
  IC_BUILTIN_TYPE,           // the number is a row of `itanium_builtin_types`
  IC_VENDOR_TYPE,            // name
  IC_FUNCTION_TYPE,          // return type or null, parameters
  IC_ARRAY_TYPE,             // dimension or null, element type
  IC_MEMBER_POINTER_TYPE,    // class, member type
  IC_FIXED_TYPE,             // length type; is_accumulator and is_saturating
  IC_VECTOR_TYPE,            // dimension, element type
  IC_ARGLIST,                // element or null, rest or null
  IC_TEMPLATE_ARGLIST,       // the same; as an argument it is a pack
  IC_TEMPLATE_PARAM_OBJECT,  // template argument
  IC_INITIALIZER_LIST,       // type or null, expressions
  IC_OPERATOR,               // the number is a row of `itanium_operators`
  IC_EXTENDED_OPERATOR,      // name; the number counts its operands
  IC_CAST,                   // type
  IC_CONVERSION,             // type
  IC_NULLARY,                // operator
  IC_UNARY,                  // operator, operand (IC_BINARY_ARGS under a postfix operator)
  IC_BINARY,                 // operator, IC_BINARY_ARGS
  IC_BINARY_ARGS,            // first, second operand
  IC_TRINARY,                // operator, IC_TRINARY_ARG1
  IC_TRINARY_ARG1,           // first operand, IC_TRINARY_ARG2
  IC_TRINARY_ARG2,           // second operand, third or null
  IC_LITERAL,                // type, value as IC_NAME
  IC_LITERAL_NEG,            // the same
  IC_JAVA_RESOURCE,          // name
  IC_COMPOUND_NAME,          // first, second piece
  IC_CHARACTER,              // number
  IC_NUMBER,                 // number
  IC_DECLTYPE,               // expression
  IC_GLOBAL_CONSTRUCTORS,    // name
  IC_GLOBAL_DESTRUCTORS,     // name
  IC_LAMBDA,                 // parameters; number, from 0
  IC_DEFAULT_ARG,            // entity; number, from 0
  IC_UNNAMED_TYPE,           // number, from 0
  IC_TRANSACTION_CLONE,      // encoding
  IC_NONTRANSACTION_CLONE,   // encoding
  IC_PACK_EXPANSION,         // pattern
  IC_TAGGED_NAME,            // name, ABI tag
  IC_TRANSACTION_SAFE,       // function
  IC_CLONE,                  // encoding, suffix
  IC_NOEXCEPT,               // function, expression or null
  IC_THROW_SPEC,             // function, types or null
};

enum class itanium_ctor_kind : uint8_t {
  none,
  complete_object,
  base_object,
  complete_object_allocating,
  unified,
  object_group,
};

enum class itanium_dtor_kind : uint8_t {
  none,
  deleting,
  complete_object,
  base_object,
  unified,
  object_group,
};

struct itanium_component {
  itanium_kind kind = IC_NAME;
  bool is_accumulator : 1 = false;
  bool is_saturating : 1 = false;
  // The printer's notes, which it clears again.
  mutable uint8_t times_being_printed = 0;
  mutable bool searched_for_pack = false;
  int32_t number = 0;
  itanium_component* left = nullptr;
  itanium_component* right = nullptr;
  std::string_view text;

  const itanium_operator_info& operator_info() const { return itanium_operators[number]; }
  const itanium_builtin_type_info& builtin_info() const { return itanium_builtin_types[number]; }

  template <typename... Kinds>
  bool is(Kinds... kinds) const {
    return ((kind == kinds) || ...);
  }

  template <typename... Codes>
  bool is_operator(Codes... codes) const {
    return kind == IC_OPERATOR && ((operator_info().code == codes) || ...);
  }

  bool is_builtin(std::string_view code) const {
    return kind == IC_BUILTIN_TYPE && builtin_info().code == code;
  }

  bool is_named_cast() const { return is_operator("dc", "sc", "cc", "rc"); }
  bool is_fold() const { return is_operator("fl", "fr", "fL", "fR"); }
  bool is_cv_qualifier() const { return is(IC_RESTRICT, IC_VOLATILE, IC_CONST); }
  bool is_ref_qualifier() const { return is(IC_REFERENCE_THIS, IC_RVALUE_REFERENCE_THIS); }

  // These apply to a function as a whole: to its `this`, or to what it may throw.
  bool is_function_qualifier() const {
    return is_ref_qualifier() || is(IC_RESTRICT_THIS, IC_VOLATILE_THIS, IC_CONST_THIS,
                                    IC_TRANSACTION_SAFE, IC_NOEXCEPT, IC_THROW_SPEC);
  }
};

// Whether a component of this kind can be made of just these two operands.
bool itanium_operands_suffice(itanium_kind kind, const itanium_component* left,
                              const itanium_component* right);

// What lies under any function qualifiers.
itanium_component* itanium_without_function_qualifiers(itanium_component* component);

// For callers that build a tree themselves. Each returns false, and changes nothing, when the text
// is empty, the name null, or the count or kind out of range.
bool itanium_fill_name(itanium_component& component, std::string_view text);
bool itanium_fill_extended_operator(itanium_component& component, int operand_count,
                                    itanium_component* name);
bool itanium_fill_ctor(itanium_component& component, itanium_ctor_kind kind,
                       itanium_component* name);
bool itanium_fill_dtor(itanium_component& component, itanium_dtor_kind kind,
                       itanium_component* name);

}  // namespace util
