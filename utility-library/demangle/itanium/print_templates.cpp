// Prints templates, their parameters and packs. A parameter is mangled as its index and printed as
// its argument, which the innermost entry of the template stack supplies.

#include "utility-library/demangle/itanium/printer.h"
#include "utility-library/scoped_value.h"

namespace util {
namespace {

// A pattern is searched before it is printed, and may lie deeper than the printer would go.
constexpr unsigned pack_search_nesting_limit = 3 * demangle_nesting_limit;

// The blanks keep "<<" and ">>" from being read as operators.
void print_arguments(itanium_print_state& state, const itanium_component* arguments) {
  // With `int` as the argument, the name "operator<" gives "operator< <int>", and an argument that
  // itself ends in ">" gives "a<b<int> >".
  if (state.last_character == '<') itanium_print(state, " ");
  itanium_print(state, "<", arguments);
  if (state.last_character == '>') itanium_print(state, " ");
  itanium_print(state, ">");
}

bool is_list(const itanium_component* component) {
  return component != nullptr && component->is(IC_TEMPLATE_ARGLIST);
}

const itanium_component* itanium_index_template_argument(itanium_print_state& state,
                                                         const itanium_component* list,
                                                         int32_t index) {
  // A negative index stands for the whole list, so a pack then prints as all of its elements in a
  // row.
  if (index < 0) return list;
  for (; is_list(list) && state.budget.spend(); list = list->right) {
    // The index counts down along the list: for 2, two entries are passed and the third one's
    // argument is returned. Null means that the list was too short, that the budget ran out or
    // that the entry holds nothing.
    if (index-- == 0) return list->left;
  }
  return nullptr;
}

// Consults the top entry of the template stack alone. The result may be a whole pack, still in
// list form, from which itanium_resolve_template_param picks an element.
const itanium_component* itanium_lookup_template_argument(itanium_print_state& state,
                                                          const itanium_component& parameter) {
  if (state.templates != nullptr) {
    return itanium_index_template_argument(state, state.templates->instance->right,
                                           parameter.number);
  }
  // The "auto" parameters of a lambda need no template.
  if (!state.in_lambda_parameters) state.fail();
  return nullptr;
}

// Marks what it has been through, so that a component with many parents is searched once.
const itanium_component* search_for_pack(itanium_print_state& state,
                                         const itanium_component* component) {
  const NestingLevel level{state.budget, pack_search_nesting_limit};
  if (!level.ok() || component == nullptr || component->searched_for_pack) return nullptr;
  if (component->is(IC_TEMPLATE_PARAM)) {
    // A parameter bound to a single argument is no pack, so the search goes on in the rest of the
    // pattern.
    const itanium_component* argument = itanium_lookup_template_argument(state, *component);
    return is_list(argument) ? argument : nullptr;
  }
  // A nested expansion looks for its own pack when it is printed, so that pack must not decide the
  // length of this one.
  if (component->is(IC_PACK_EXPANSION, IC_TAGGED_NAME, IC_LAMBDA, IC_DEFAULT_ARG, IC_FIXED_TYPE)) {
    return nullptr;
  }
  // The mark is set before the descent, so that a cycle in the tree ends the search too.
  component->searched_for_pack = true;
  const itanium_component* pack = search_for_pack(state, component->left);
  return pack != nullptr ? pack : search_for_pack(state, component->right);
}

void clear_search_marks(const itanium_component* component) {
  // Below the pattern itself, a component is marked only when reached from a marked parent, so the
  // walk can stop at an unmarked one.
  if (component == nullptr || !component->searched_for_pack) return;
  component->searched_for_pack = false;
  clear_search_marks(component->left);
  clear_search_marks(component->right);
}

// The marks live in the tree, so they must be gone before the next search, which would pass over
// marked components and miss a pack within them.
const itanium_component* itanium_find_pack(itanium_print_state& state,
                                           const itanium_component* pattern) {
  const itanium_component* pack = search_for_pack(state, pattern);
  clear_search_marks(pattern);
  return pack;
}

// An empty pack is an entry without an argument and has length 0; a pack of `int, char` has length
// 2.
int32_t pack_length(itanium_print_state& state, const itanium_component* pack) {
  int32_t length = 0;
  for (; is_list(pack) && pack->left != nullptr && state.budget.spend(); pack = pack->right) {
    ++length;
  }
  return length;
}

template <typename Record>
Record* keep_until_the_end(itanium_print_state& state, const Record& record) {
  state.budget.spend(sizeof record);
  return new (state.scope_memory.allocate(sizeof record, alignof(Record))) Record{record};
}

// Copies the whole template stack, in order. Its entries are locals of the functions that are
// printing, such as itanium_print_typed_name, so a pointer to them would dangle once those return.
void save_scope(itanium_print_state& state, const itanium_component& reference) {
  const itanium_print_template* copies = nullptr;
  // `place` is the link to fill next. It moves on to the new copy's own link, and an empty stack
  // leaves `copies` null.
  const itanium_print_template** place = &copies;
  for (const auto* entry = state.templates; entry != nullptr; entry = entry->next) {
    auto* copy = keep_until_the_end(state, itanium_print_template{nullptr, entry->instance});
    *place = copy;
    place = &copy->next;
  }
  state.saved_scopes =
      keep_until_the_end(state, itanium_saved_scope{state.saved_scopes, &reference, copies});
}

}  // namespace

void itanium_print_template_instance(itanium_print_state& state,
                                     const itanium_component& instance) {
  const ScopedValue current{state.current_template, &instance};
  // Waiting modifiers belong to the type around the instance. Without this, a function type among
  // the arguments would take them into its text.
  const ScopedValue no_modifiers{state.modifiers, nullptr};
  const itanium_component* name = instance.left;
  if (state.is_java() && name != nullptr && name->is(IC_NAME) && name->text == "JArray") {
    return itanium_print(state, instance.right, "[]");
  }
  itanium_print(state, name);
  print_arguments(state, instance.right);
}

const itanium_component* itanium_resolve_template_param(itanium_print_state& state,
                                                        const itanium_component& parameter) {
  const itanium_component* argument = itanium_lookup_template_argument(state, parameter);
  // With a pack of `int, char` and a pack index of 1 the result is `char`. An index beyond the
  // pack gives null, which fails the printing.
  if (is_list(argument))
    argument = itanium_index_template_argument(state, argument, state.pack_index);
  if (argument == nullptr) state.fail();
  return argument;
}

void itanium_print_template_param(itanium_print_state& state, const itanium_component& parameter) {
  if (state.in_lambda_parameters) {
    itanium_print(state, "auto:");
    // Parameter 0 prints as "auto:1". The sum is made in 64 bits, so the largest index does not
    // overflow.
    return itanium_append_number(state, int64_t{parameter.number} + 1);
  }
  const itanium_component* argument = itanium_resolve_template_param(state, parameter);
  if (argument == nullptr) return;
  // Any parameters in the argument are those of the enclosing template.
  const ScopedValue enclosing{state.templates, state.templates->next};
  itanium_print(state, argument);
}

// A substitution can bring a reference back under another template. It then means what it meant at
// first, unless it is met while its own argument is being printed.
const itanium_print_template* itanium_scope_of_reference(itanium_print_state& state,
                                                         const itanium_component& reference) {
  // References are told apart by address. The first visit saves the current stack; a later one
  // gets that copy back. The caller must have checked that `reference.left` is set, since its
  // count is read below.
  for (const auto* scope = state.saved_scopes; scope != nullptr; scope = scope->next) {
    state.budget.spend();
    if (scope->reference != &reference) continue;
    const bool is_within_itself =
        reference.times_being_printed > 1 || reference.left->times_being_printed > 0;
    return is_within_itself ? state.templates : scope->templates;
  }
  save_scope(state, reference);
  return state.templates;
}

// The type of a conversion template is written in terms of the arguments that follow it.
void itanium_print_conversion(itanium_print_state& state, const itanium_component& conversion) {
  const itanium_component* type = conversion.left;
  const bool is_instance = type != nullptr && type->is(IC_TEMPLATE);
  {
    const itanium_print_template entry{state.templates, state.current_template};
    // The instance being printed supplies the arguments for the type. Outside a template instance
    // the stack stays as it was.
    const ScopedValue in_scope{state.templates, entry.instance != nullptr ? &entry : entry.next};
    itanium_print(state, "operator ", is_instance ? type->left : type);
  }
  // These arguments are printed after the scope has closed, so parameters in them are looked up in
  // the surrounding stack.
  if (is_instance) print_arguments(state, type->right);
}

int32_t itanium_pattern_length(itanium_print_state& state, const itanium_component* pattern) {
  return pack_length(state, itanium_find_pack(state, pattern));
}

void itanium_print_pack_expansion(itanium_print_state& state, const itanium_component& expansion) {
  const itanium_component* pack = itanium_find_pack(state, expansion.left);
  // With no pack to supply a length, the pattern is printed once, unexpanded.
  if (pack == nullptr) {
    itanium_print_subexpr(state, expansion.left);
    return itanium_print(state, "...");
  }
  const int32_t length = pack_length(state, pack);
  // A pattern `T*` with T bound to `int, char` prints "int*, char*". An empty pack prints nothing,
  // which print_list detects in order to drop the separator.
  for (int32_t index = 0; index < length && state.ok(); ++index) {
    const ScopedValue element{state.pack_index, index};
    if (index != 0) itanium_print(state, ", ");
    itanium_print(state, expansion.left);
  }
}

}  // namespace util
