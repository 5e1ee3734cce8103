// Prints types. A declarator is written inside out: in "int (*f())[3]" the name and the pointer
// stand within the array type that they wrap in the tree. So each modifier waits on a stack while
// the type within it is printed. A function or array type takes the waiting modifiers into its own
// text; any that are left follow their operand, as in "char const*".

#include "utility-library/demangle/itanium/printer.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// Modifiers that wait on the stack until the end of the scope: a name or an array, and at most
// three qualifiers.
class PendingModifiers {
 public:
  // Remembers the top of the stack as it is now, which is what withdraw() goes back to. Objects of
  // this class must therefore end in the reverse order of their creation.
  explicit PendingModifiers(itanium_print_state& state) : state_(state), below_(state.modifiers) {}
  // The stack points into `entries_`, so the entries have to come off before the array is gone.
  ~PendingModifiers() { withdraw(); }
  // A copy would leave the stack and the links between entries pointing into the first object.
  PendingModifiers(const PendingModifiers&) = delete;
  PendingModifiers& operator=(const PendingModifiers&) = delete;

  bool push(const itanium_component* component) { return push(component, state_.templates); }

  bool push(const itanium_component* component, const itanium_print_template* templates) {
    // A null component or a fifth entry fails the whole printing. Callers may thus pass on a child
    // of the tree unchecked and look at the result.
    if (component == nullptr || count_ == entries_.size()) {
      state_.fail();
      return false;
    }
    // The new entry links to the old top before it becomes the top itself. It also keeps its
    // template scope, as it may be printed while another one is current.
    entries_[count_] = {state_.modifiers, component, templates};
    state_.modifiers = &entries_[count_++];
    return true;
  }

  // Needs an entry from an earlier push. Only the components trade places, while links and scopes
  // stay: with a name on the stack, pushing a qualifier this way leaves the name on top and the
  // qualifier below it.
  bool push_beneath_top(const itanium_component* component) {
    if (!push(component)) return false;
    std::swap(entries_[count_ - 1].component, entries_[count_ - 2].component);
    return true;
  }

  // The entries remain readable afterwards, so a caller can still see which were printed and print
  // the others itself.
  void withdraw() { state_.modifiers = below_; }
  size_t size() const { return count_; }
  const itanium_print_modifier& operator[](size_t index) const { return entries_[index]; }

 private:
  itanium_print_state& state_;
  itanium_print_modifier* below_;
  std::array<itanium_print_modifier, 4> entries_;
  size_t count_ = 0;
};

// The first entry from here down that has not been printed.
itanium_print_modifier* first_waiting(itanium_print_state& state, itanium_print_modifier* entry) {
  for (; entry != nullptr && state.budget.spend(); entry = entry->next) {
    // Printed entries stay linked, since the functions that own them are still running, and are
    // passed over here. When the budget runs out the result is null, as if nothing waited.
    if (!entry->printed) return entry;
  }
  return nullptr;
}

void print_exception_spec(itanium_print_state& state, std::string_view keyword,
                          const itanium_component* operand) {
  itanium_print(state, keyword);
  // Without an operand the keyword stands alone, as in " noexcept".
  if (operand != nullptr) itanium_print(state, "(", operand, ")");
}

// Prints the text of one modifier and not the type it applies to. A kind with no case of its own,
// such as a plain name, is printed as a whole component.
void itanium_print_modifiers(itanium_print_state& state, const itanium_component& modifier) {
  switch (modifier.kind) {
    case IC_RESTRICT:
    case IC_RESTRICT_THIS: return itanium_print(state, " restrict");
    case IC_VOLATILE:
    case IC_VOLATILE_THIS: return itanium_print(state, " volatile");
    case IC_CONST:
    case IC_CONST_THIS: return itanium_print(state, " const");
    case IC_TRANSACTION_SAFE: return itanium_print(state, " transaction_safe");
    case IC_NOEXCEPT: return print_exception_spec(state, " noexcept", modifier.right);
    case IC_THROW_SPEC: return print_exception_spec(state, " throw", modifier.right);
    case IC_VENDOR_TYPE_QUAL: return itanium_print(state, " ", modifier.right);
    case IC_POINTER: return itanium_append_buffer(state, state.is_java() ? "" : "*");
    case IC_REFERENCE: return itanium_print(state, "&");
    case IC_RVALUE_REFERENCE: return itanium_print(state, "&&");
    case IC_REFERENCE_THIS: return itanium_print(state, " &");
    case IC_RVALUE_REFERENCE_THIS: return itanium_print(state, " &&");
    case IC_COMPLEX: return itanium_print(state, " _Complex");
    case IC_IMAGINARY: return itanium_print(state, " _Imaginary");
    case IC_MEMBER_POINTER_TYPE:
      // The blank separates the class from the type before it, as in "int A::*". Right after an
      // opening parenthesis it is left out, as in "void (A::*)()".
      if (state.last_character != '(') itanium_print(state, " ");
      return itanium_print(state, modifier.left, "::*");
    case IC_VECTOR_TYPE: return itanium_print(state, " __vector(", modifier.left, ")");
    // Only the name is wanted; printing the whole component would print its type as well.
    case IC_TYPED_NAME: return itanium_print(state, modifier.left);
    default: return itanium_print(state, &modifier);
  }
}

// Declared ahead because itanium_print_modifier_list calls both functions and they call it in
// turn.
void itanium_print_function_type(itanium_print_state& state, const itanium_component& function,
                                 itanium_print_modifier* modifiers);
void itanium_print_array_type(itanium_print_state& state, const itanium_component& array,
                              itanium_print_modifier* modifiers);

// The entity's qualifiers wait on the stack as entries of their own.
void print_local_declarator(itanium_print_state& state, const itanium_component& name) {
  {
    // The enclosing function is printed with an empty stack, or its own type would take the
    // modifiers meant for the entity.
    const ScopedValue no_modifiers{state.modifiers, nullptr};
    itanium_print(state, name.left);
  }
  itanium_component* entity = itanium_print_scope_separator(state, name.right);
  itanium_print(state, itanium_without_function_qualifiers(entity));
}

// Function qualifiers go on waiting until `after_parameters`.
void itanium_print_modifier_list(itanium_print_state& state, itanium_print_modifier* list,
                                 bool after_parameters) {
  for (auto* entry = first_waiting(state, list); entry != nullptr;
       entry = first_waiting(state, entry->next)) {
    const itanium_component& modifier = *entry->component;
    // The entry stays unmarked, so the second call, made after the parameters, finds it.
    if (modifier.is_function_qualifier() && !after_parameters) continue;
    // Marked before it is printed, so that nested printing that walks the same stack does not
    // print it again.
    entry->printed = true;
    const ScopedValue in_its_scope{state.templates, entry->templates};
    switch (modifier.kind) {
      // A function or array type hands the rest of the list to its own declarator, so nothing is
      // left for this loop and it returns.
      case IC_FUNCTION_TYPE: return itanium_print_function_type(state, modifier, entry->next);
      case IC_ARRAY_TYPE: return itanium_print_array_type(state, modifier, entry->next);
      case IC_LOCAL_NAME: return print_local_declarator(state, modifier);
      default: itanium_print_modifiers(state, modifier);
    }
  }
}

// Opens the parenthesis of "void (*)()" if the modifiers call for one.
bool open_function_declarator(itanium_print_state& state, itanium_print_modifier* modifiers) {
  for (auto* entry = first_waiting(state, modifiers); entry != nullptr;
       entry = first_waiting(state, entry->next)) {
    const itanium_component& modifier = *entry->component;
    const bool is_word =
        modifier.is_cv_qualifier() ||
        modifier.is(IC_VENDOR_TYPE_QUAL, IC_COMPLEX, IC_IMAGINARY, IC_MEMBER_POINTER_TYPE);
    // A name does not call for a parenthesis, but a pointer further down may, so the loop goes on.
    if (!is_word && !modifier.is(IC_POINTER, IC_REFERENCE, IC_RVALUE_REFERENCE)) continue;

    const char last = state.last_character;
    // "void" followed by a pointer gives "void (", but no blank is added after "(" or "*" unless
    // the modifier is a word, nor after a blank.
    const bool needs_blank = last != ' ' && (is_word || (last != '(' && last != '*'));
    itanium_append_buffer(state, needs_blank ? " (" : "(");
    return true;
  }
  return false;
}

// Everything but the return type.
void itanium_print_function_type(itanium_print_state& state, const itanium_component& function,
                                 itanium_print_modifier* modifiers) {
  // Parameters and names must not see the waiting modifiers, which from here on are reached
  // through the argument `modifiers` alone.
  const ScopedValue no_modifiers{state.modifiers, nullptr};
  const bool in_parentheses = open_function_declarator(state, modifiers);
  // The first pass prints what stands before the parameters, the second what follows them: "void
  // (*", then ")(int)"; or "f", then "() const".
  itanium_print_modifier_list(state, modifiers, false);
  itanium_append_buffer(state, in_parentheses ? ")(" : "(");
  if (function.right != nullptr) itanium_print(state, function.right);
  itanium_print(state, ")");
  itanium_print_modifier_list(state, modifiers, true);
}

// Everything but the element type.
void itanium_print_array_type(itanium_print_state& state, const itanium_component& array,
                              itanium_print_modifier* modifiers) {
  // For `int[2][3]` the 3 is the inner dimension and finds the 2 waiting. It lets that print
  // first, as " [2]", and then adds "[3]" without a blank: "int [2][3]".
  const itanium_print_modifier* outer = first_waiting(state, modifiers);
  const bool is_inner_dimension = outer != nullptr && outer->component->is(IC_ARRAY_TYPE);
  const bool in_parentheses = outer != nullptr && !is_inner_dimension;
  if (in_parentheses) itanium_print(state, " (");
  // For a function f that returns a pointer to `int[3]`, this call prints the pointer and then the
  // function with its name, so " (*f())" stands between "int" and " [3]".
  itanium_print_modifier_list(state, modifiers, false);
  if (in_parentheses) itanium_print(state, ")");
  itanium_append_buffer(state, is_inner_dimension ? "[" : " [");
  // An array of unknown bound has no dimension and prints as "[]".
  if (array.left != nullptr) itanium_print(state, array.left);
  itanium_print(state, "]");
}

// Prints `inner` while the modifier waits, and the modifier behind it if it is still waiting then.
void print_modified(itanium_print_state& state, const itanium_component& modifier,
                    const itanium_component* inner) {
  // The entry is a local that the stack points to, so it must leave the stack before this function
  // returns, as `pushed` sees to.
  itanium_print_modifier entry{state.modifiers, &modifier, state.templates};
  const ScopedValue pushed{state.modifiers, &entry};
  itanium_print(state, inner);
  // For `char const*`, "char" takes nothing, so the const prints itself and then the pointer does.
  // Within a function type the declarator has already printed the entry and there is nothing to
  // add.
  if (std::exchange(entry.printed, true)) return;
  itanium_print_modifiers(state, modifier);
}

// "const T" with a const T has one "const".
void print_cv_qualified(itanium_print_state& state, const itanium_component& qualifier) {
  // Only the unbroken run of qualifiers at the top applies to the same type. The search stops at a
  // pointer, so both words of "char const* const" are kept.
  for (auto* entry = first_waiting(state, state.modifiers);
       entry != nullptr && entry->component->is_cv_qualifier();
       entry = first_waiting(state, entry->next)) {
    if (entry->component->is(qualifier.kind)) return itanium_print(state, qualifier.left);
  }
  print_modified(state, qualifier, qualifier.left);
}

// A reference to a reference collapses, to "&&" only if both are.
void print_reference(itanium_print_state& state, const itanium_component& reference) {
  const itanium_component* target = reference.left;
  if (target == nullptr) return state.fail();
  // Within a lambda's parameters a template parameter prints as "auto:1" and has no argument to
  // collapse with.
  const bool is_parameter = target->is(IC_TEMPLATE_PARAM) && !state.in_lambda_parameters;
  const ScopedValue in_its_scope{state.templates, is_parameter
                                                      ? itanium_scope_of_reference(state, reference)
                                                      : state.templates};
  // The argument has to be looked up here, because only it shows whether there is a second
  // reference.
  if (is_parameter) target = itanium_resolve_template_param(state, *target);
  if (target == nullptr) return;

  // With T as `int&`, both `T&` and `T&&` print as "int&": the argument's own reference is used
  // and this one dropped.
  if (target->is(IC_REFERENCE)) return print_modified(state, *target, target->left);
  // With T as `int&&`, `T&` gives "int&" and `T&&` gives "int&&". Otherwise the parameter itself
  // is printed, not the argument found above, so that itanium_print_template_param can switch to
  // the enclosing template scope.
  print_modified(state, reference, target->is(IC_RVALUE_REFERENCE) ? target->left : reference.left);
}

// Whether the return type took the rest of the function into its own declarator.
bool print_return_type(itanium_print_state& state, const itanium_component& function) {
  itanium_print_modifier entry{state.modifiers, &function, state.templates};
  const ScopedValue pushed{state.modifiers, &entry};
  // The function waits as a modifier meanwhile. If the return type is a pointer to a function or
  // an array, that declarator wraps this one and prints it.
  itanium_print(state, function.left);
  return entry.printed;
}

void print_function(itanium_print_state& state, const itanium_component& function) {
  // Copied before the two flags are cleared. They then affect this function only, and function
  // types among its parameters still print their return types in front.
  const demangle_options options = state.options;
  const ScopedValue outermost_only{state.options,
                                   options.without(DEMANGLE_RET_POSTFIX | DEMANGLE_RET_DROP)};
  const bool has_return_type = function.left != nullptr;
  if (has_return_type && !options.has(DEMANGLE_RET_POSTFIX | DEMANGLE_RET_DROP)) {
    if (print_return_type(state, function)) return;
    itanium_print(state, " ");
  }
  // Reached when the return type was plain, postponed or dropped, so the name and other modifiers
  // are still waiting.
  itanium_print_function_type(state, function, state.modifiers);
  if (has_return_type && options.has(DEMANGLE_RET_POSTFIX)) itanium_print(state, function.left);
}

// The qualifiers of an array are those of its elements, so they move inside it.
void print_array(itanium_print_state& state, const itanium_component& array) {
  // Taken before the array is pushed, so it names the modifiers that surround the array.
  itanium_print_modifier* const outer = state.modifiers;
  PendingModifiers pending{state};
  pending.push(&array);
  for (auto* entry = first_waiting(state, outer);
       entry != nullptr && entry->component->is_cv_qualifier();
       entry = first_waiting(state, entry->next)) {
    if (!pending.push(entry->component, entry->templates)) return;
    // The original counts as printed once its copy waits above the array. For a const `int[3]` the
    // text is "int const [3]", and the declarator no longer sees a qualifier that would call for
    // parentheses.
    entry->printed = true;
  }
  itanium_print(state, array.right);
  // Must come before the remaining text is printed, or the array itself would still be found
  // waiting.
  pending.withdraw();
  // The element type was itself an array or a function type and has printed this array within its
  // own declarator.
  if (pending[0].printed) return;

  // Entry 0 is the array, so the loop ends before it and prints just the qualifiers that were
  // moved.
  for (size_t index = pending.size() - 1; index > 0; --index) {
    itanium_print_modifiers(state, *pending[index].component);
  }
  itanium_print_array_type(state, array, outer);
}

void print_fixed_point(itanium_print_state& state, const itanium_component& type) {
  if (type.is_saturating) itanium_print(state, "_Sat ");
  // "i" is the mangled code of `int`, which goes unsaid: a saturating fraction of that width is
  // "_Sat _Fract", while one based on short is "_Sat short _Fract".
  if (type.left == nullptr || !type.left->is_builtin("i")) itanium_print(state, type.left, " ");
  itanium_append_buffer(state, type.is_accumulator ? "_Accum" : "_Fract");
}

// Pushes a function's qualifiers and, on top, its name. Returns the bare name; null is an error.
const itanium_component* push_declarator(PendingModifiers& pending, const itanium_component* name) {
  // For a const member function the qualifier is pushed first and the name last. A missing name
  // fails within push().
  while (pending.push(name)) {
    if (!name->is_function_qualifier()) break;
    name = name->left;
  }
  if (name == nullptr || !name->is(IC_LOCAL_NAME)) return name;

  // A member of a local class has its qualifiers inside the local name.
  name = name->right;
  if (name != nullptr && name->is(IC_DEFAULT_ARG)) name = name->left;
  while (name != nullptr && name->is_function_qualifier()) {
    // The local name has to stay on top, because it is printed before the parameters and its
    // qualifiers after them.
    name = pending.push_beneath_top(name) ? name->left : nullptr;
  }
  return name;
}

}  // namespace

void itanium_print_typed_name(itanium_print_state& state, const itanium_component& typed_name) {
  // Has to come before `pending`, which takes the stack as it finds it: the declarator then starts
  // from an empty stack, and surrounding modifiers stay out of it.
  const ScopedValue no_modifiers{state.modifiers, nullptr};
  PendingModifiers pending{state};
  const itanium_component* name = push_declarator(pending, typed_name.left);
  if (name == nullptr) return state.fail();
  {
    // The parameters in the type refer to the arguments of the name. For `f<int>` with the type
    // `void(T)` the entry lets T print as "int".
    const itanium_print_template entry{state.templates, name};
    const ScopedValue in_scope{state.templates, name->is(IC_TEMPLATE) ? &entry : entry.next};
    itanium_print(state, typed_name.right);
  }
  // A function or array type has normally taken the name into its text. A plain type such as `int`
  // leaves it waiting, and it follows here after a blank. The top entry, which is the name, comes
  // first.
  for (size_t index = pending.size(); index-- > 0;) {
    if (pending[index].printed) continue;
    itanium_print(state, " ");
    itanium_print_modifiers(state, *pending[index].component);
  }
}

void itanium_print_type(itanium_print_state& state, const itanium_component& type) {
  switch (type.kind) {
    case IC_BUILTIN_TYPE: {
      const itanium_builtin_type_info& info = type.builtin_info();
      return itanium_print(state, state.is_java() ? info.java_name : info.name);
    }
    case IC_DECLTYPE: {
      // The operand is an expression of its own, and a type in it must not take modifiers that
      // apply to the decltype.
      const ScopedValue no_modifiers{state.modifiers, nullptr};
      return itanium_print(state, "decltype (", type.left, ")");
    }
    case IC_VENDOR_TYPE: return itanium_print(state, type.left);
    case IC_FIXED_TYPE: return print_fixed_point(state, type);
    case IC_FUNCTION_TYPE: return print_function(state, type);
    case IC_ARRAY_TYPE: return print_array(state, type);
    case IC_RESTRICT:
    case IC_VOLATILE:
    case IC_CONST: return print_cv_qualified(state, type);
    case IC_REFERENCE:
    case IC_RVALUE_REFERENCE: return print_reference(state, type);
    // These two keep the type they modify on the right; the left child holds the class or the
    // vector's size.
    case IC_MEMBER_POINTER_TYPE:
    case IC_VECTOR_TYPE: return print_modified(state, type, type.right);
    default: return print_modified(state, type, type.left);
  }
}

}  // namespace util
