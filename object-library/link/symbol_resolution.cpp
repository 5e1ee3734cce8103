/*
 * Decides what one symbol of an input file does to the entry that the link's table holds for its
 * name. The symbol is classed by its flags and section, and that class together with the entry's
 * present kind picks an action, which may change the entry, call the driver, or both. An action
 * can name a further entry, such as the target of an indirection, and the step is then repeated
 * there. The caller gets the entry that now stands for the name, possibly a new warning entry, or
 * null on failure. Each symbol meets what earlier ones left, so the order of the inputs matters.
 */
#include "object-library/link/symbol_resolution.h"

#include <algorithm>

#include "object-library/core/byte_order.h"

namespace qiv {
namespace {

using entry_kind = qiv_link_hash_type;

// Caps the alignment guessed from a common symbol's size at 16 bytes.
constexpr uint32_t largest_common_alignment_power = 4;

// The values are row numbers of link_action_table, so their order must match its rows.
enum class incoming_kind : uint8_t {
  undefined,
  weak_undefined,
  defined,
  weak_defined,
  common,
  indirect,
  warning,
  set_element,
};

enum link_action_code : uint8_t {
  action_none,
  action_make_undefined,
  action_make_weak_undefined,
  action_define,
  action_define_weak,
  action_make_common,
  action_mark_referenced,
  action_common_after_definition,
  action_common_to_definition,
  action_bigger_common,
  action_multiple_definition,
  action_multiple_indirect,
  action_make_indirect,
  action_common_to_indirect,
  action_add_to_set,
  action_make_warning,
  action_warn,
  action_cycle,  // these three go on to the entry's target
  action_reference_cycle,
  action_warn_cycle,
};

// Rows and columns are found by casting the two enums, so reordering either one changes the
// meaning of the table. A definition that meets a common symbol gives com_def and replaces it; a
// common symbol that meets a definition gives def_com and leaves the definition in place.
constexpr link_action_code link_action_table(incoming_kind incoming, entry_kind present) {
  constexpr auto none = action_none, undef = action_make_undefined,
                 wundef = action_make_weak_undefined, def = action_define,
                 wdef = action_define_weak, com = action_make_common, ref = action_mark_referenced,
                 def_com = action_common_after_definition, com_def = action_common_to_definition,
                 com_com = action_bigger_common, twice = action_multiple_definition,
                 ind_any = action_multiple_indirect, ind = action_make_indirect,
                 com_ind = action_common_to_indirect, set = action_add_to_set,
                 arm = action_make_warning, warn = action_warn, on = action_cycle,
                 ref_on = action_reference_cycle, warn_on = action_warn_cycle;
  // clang-format off
  constexpr link_action_code table[8][8] = {
  //  the entry is:
  //  fresh    undefined  weak und.  defined  weak def.  common   indirect  warning     incoming:
      {undef,  none,      undef,     ref,     ref,       none,    ref_on,   warn_on},  // undefined
      {wundef, none,      none,      ref,     ref,       none,    ref_on,   warn_on},  // weak und.
      {def,    def,       def,       twice,   def,       com_def, ind_any,  on},       // defined
      {wdef,   wdef,      wdef,      none,    none,      none,    none,     on},       // weak def.
      {com,    com,       com,       def_com, com,       com_com, ref_on,   warn_on},  // common
      {ind,    ind,       ind,       twice,   ind,       com_ind, ind_any,  on},       // indirect
      {arm,    warn,      warn,      warn,    warn,      warn,    warn,     none},     // warning
      {set,    set,       set,       set,     set,       set,     on,       on},       // set element
  };
  // clang-format on
  return table[static_cast<size_t>(incoming)][static_cast<size_t>(present)];
}

// The order of the tests matters. An indirect, warning or set symbol is known by its flags before
// its section is judged, and a weak symbol in a common section counts as a weak definition.
incoming_kind classify(const link_symbol& symbol) {
  const bool is_weak = symbol.flags.has(QIV_SYMBOL_WEAK);
  if (qiv_is_indirect(symbol.section) || symbol.flags.has(QIV_SYMBOL_INDIRECT)) {
    return incoming_kind::indirect;
  }
  if (symbol.flags.has(QIV_SYMBOL_WARNING)) return incoming_kind::warning;
  if (symbol.flags.has(QIV_SYMBOL_CONSTRUCTOR)) return incoming_kind::set_element;
  if (qiv_is_undefined(symbol.section)) {
    return is_weak ? incoming_kind::weak_undefined : incoming_kind::undefined;
  }
  if (is_weak) return incoming_kind::weak_defined;
  return qiv_is_common(symbol.section) ? incoming_kind::common : incoming_kind::defined;
}

// Such a name is "_GLOBAL_$I$..." or "_GLOBAL_$D$...", with any number of leading underscores and
// any one separator. The result is its letter, or 0.
char constructor_letter(std::string_view name) {
  constexpr std::string_view marker = "GLOBAL_";
  const size_t start = name.find_first_not_of('_');
  if (start == 0 || start == std::string_view::npos || !name.substr(start).starts_with(marker)) {
    return 0;
  }
  // For "_GLOBAL_$I$x" the rest is "$I$x": the separators at 0 and 2 agree, and the letter between
  // them is the result. The size is tested first, so that all three characters exist.
  const std::string_view rest = name.substr(start + marker.size());
  return rest.size() > 2 && rest[0] == rest[2] && (rest[1] == 'I' || rest[1] == 'D') ? rest[1] : 0;
}

// Finds the file to name in a warning: the one that refers to an undefined symbol, or the owner of
// the section of a defined or common one. Other kinds give null.
qiv_file* file_behind(qiv_link_hash_entry& entry) {
  const qiv_link_hash_entry& real = entry.behind_warning();
  if (real.is_undefined()) return real.referencing_file;
  if (real.is_defined()) return real.def_section->owner;
  return real.kind == entry_kind::common ? real.common_info.section->owner : nullptr;
}

// Accepts a null start, for which the answer is false. The walk ends because make_indirect refuses
// an alias that would close a loop.
bool leads_to(const qiv_link_hash_entry* from, const qiv_link_hash_entry& to) {
  while (from != &to && from->is_alias()) from = from->target;
  return from == &to;
}

// A common symbol needs a section of its own file, which can later be placed and grown. One that
// belongs elsewhere, like the shared common section, is replaced by a section made in this file.
// Null means that making it failed.
qiv_section* section_for_common(qiv_file& file, qiv_section& section) {
  if (section.owner == &file) return &section;
  qiv_section* own =
      qiv_make_section_old_way(file, &section == &qiv_common_section ? "COMMON" : section.name);
  if (own != nullptr) own->flags |= QIV_SECTION_ALLOC;
  return own;
}

// One symbol on its way into the table.
class SymbolAddition {
 public:
  // Keeps references to its arguments, so it must not outlive the call that made it.
  SymbolAddition(qiv_link_context& context, qiv_file& file, const link_symbol& symbol)
      : context_(context),
        driver_(*context.callback_table),
        table_(*context.symbol_table),
        file_(file),
        symbol_(symbol),
        incoming_(classify(symbol)) {}

  qiv_link_hash_entry* run(qiv_link_hash_entry* known) {
    if (!find_entries(known) || !give_notice()) return nullptr;
    for (qiv_link_hash_entry* entry = head_; entry != nullptr; entry = next_) {
      // Cleared before each action, so the loop ends unless the action names another entry.
      next_ = nullptr;
      // A definition from the script is treated as undefined here, so an object's own definition
      // replaces it without being reported as a duplicate.
      const entry_kind present = entry->defined_by_script ? entry_kind::undefined : entry->kind;
      // The action is looked up anew in each round, since make_indirect may have changed
      // incoming_.
      if (!apply(link_action_table(incoming_, present), *entry)) return nullptr;
    }
    return head_;
  }

 private:
  link_place place() const { return {&file_, symbol_.section, symbol_.value}; }

  // Compilers put the same absolute marker, such as "@feat.00", into every object: a second
  // definition with the value of the first says nothing new. Another value is a conflict.
  bool restates_absolute(const qiv_link_hash_entry& entry) const {
    return entry.kind == entry_kind::defined && qiv_is_absolute(entry.def_section) &&
           qiv_is_absolute(symbol_.section) && entry.def_value == symbol_.value;
  }

  // Only references are wrapped.
  qiv_link_hash_entry* look_up(std::string_view name, bool is_reference) const {
    // Aliases and warnings are not followed here, because the table of actions has columns for
    // them and must see the entry itself.
    const qiv_lookup mode = symbol_.copy ? qiv_lookup::create_copy : qiv_lookup::create;
    return is_reference ? qiv_wrapped_link_hash_lookup(file_, context_, name, mode, link_follow::no)
                        : qiv_link_hash_lookup(&table_, name, mode, link_follow::no);
  }

  bool find_entries(qiv_link_hash_entry* known) {
    // The target is looked up as a reference, so wrapping applies to it, though not to the
    // indirect name itself.
    if (incoming_ == incoming_kind::indirect) {
      indirect_target_ = look_up(symbol_.string, true);
      if (indirect_target_ == nullptr) return false;
    }
    // The marker is merely reported, and the symbol is then added like any other.
    if (incoming_ == incoming_kind::common && !context_.relocatable() &&
        is_slim_object_marker(symbol_.name)) {
      report_missing_plugin(file_);
    }
    const bool is_reference =
        incoming_ == incoming_kind::undefined || incoming_ == incoming_kind::weak_undefined;
    head_ = known != nullptr ? known : look_up(symbol_.name, is_reference);
    return head_ != nullptr;
  }

  // The driver is told before any action runs, and its refusal ends the addition.
  bool give_notice() {
    const bool is_noticed =
        context_.notice_every_symbol || link_names_hold(context_.noticed_names, symbol_.name);
    return !is_noticed ||
           driver_.on_notice(context_, *head_, indirect_target_, place(), symbol_.flags);
  }

  // Returns false when the addition must stop. A conflict reported to the driver does not stop it.
  bool apply(link_action_code action, qiv_link_hash_entry& entry) {
    switch (action) {
      case action_none: break;
      case action_make_undefined: make_undefined(entry); break;
      case action_make_weak_undefined:
        entry.kind = entry_kind::weak_undefined;
        entry.referencing_file = &file_;
        break;
      case action_common_to_definition:
        // The driver is called first, while the entry still describes the common symbol about to
        // be replaced.
        driver_.on_common_conflict(context_, entry, file_, entry_kind::defined, 0);
        [[fallthrough]];
      case action_define: define(entry, entry_kind::defined); break;
      case action_define_weak: define(entry, entry_kind::weak_defined); break;
      case action_make_common: return make_common(entry);
      case action_mark_referenced: mark_referenced(entry); break;
      case action_common_after_definition:
        driver_.on_common_conflict(context_, entry, file_, entry_kind::common, symbol_.value);
        break;
      case action_bigger_common:
        driver_.on_common_conflict(context_, entry, file_, entry_kind::common, symbol_.value);
        // The largest size wins: after 8 and 32 bytes, a third symbol of 16 leaves the entry at
        // 32. Growing it also takes the section and alignment from the bigger symbol.
        return symbol_.value <= entry.common_size ||
               link_make_common(entry, file_, *symbol_.section, symbol_.value);
      case action_multiple_definition:
        if (!restates_absolute(entry)) driver_.on_duplicate_definition(context_, entry, place());
        break;
      case action_multiple_indirect: redefine_indirect(entry); break;
      case action_common_to_indirect:
        driver_.on_common_conflict(context_, entry, file_, entry_kind::indirect, 0);
        [[fallthrough]];
      case action_make_indirect: return make_indirect(entry);
      case action_add_to_set:
        driver_.on_set_element(context_, entry, QIV_RELOC_CTOR, place());
        break;
      case action_warn:
        // With no reference so far the warning is stored in the table for the first one to come.
        // Otherwise it is given now, naming the file behind the entry.
        if (!is_referenced(entry)) return make_warning(entry);
        driver_.on_warning(context_, symbol_.string, entry.key, {file_behind(entry)});
        break;
      case action_make_warning: return make_warning(entry);
      case action_reference_cycle:
        // The alias is marked as referenced too, before the reference is passed on to its target.
        mark_referenced(entry);
        next_ = entry.target;
        break;
      case action_warn_cycle: give_pending_warning(entry); [[fallthrough]];
      case action_cycle: next_ = entry.target; break;
    }
    return true;
  }

  // Reached for fresh entries alone, so an entry is not put on the undefined list twice. The weak
  // case in apply() leaves that list alone.
  void make_undefined(qiv_link_hash_entry& entry) {
    entry.kind = entry_kind::undefined;
    entry.referencing_file = &file_;
    qiv_link_add_undef(table_, entry);
  }

  void define(qiv_link_hash_entry& entry, entry_kind kind) {
    // The driver has heard of a constructor's name when it was defined weakly.
    const bool is_new_name = entry.kind != entry_kind::weak_defined;
    entry.kind = kind;
    entry.def_section = symbol_.section;
    entry.def_value = symbol_.value;
    // Once an object has defined the name, a later definition is judged against this one and not
    // as if the name were undefined.
    entry.made_by_linker = entry.defined_by_script = false;
    if (!symbol_.collect || !is_new_name) return;
    if (const char letter = constructor_letter(symbol_.name); letter != 0) {
      driver_.on_constructor_name(context_, letter == 'I', entry.key, place());
    }
  }

  // A common symbol is on the undefined list, because an archive may still define it.
  bool make_common(qiv_link_hash_entry& entry) {
    // An entry that was already undefined is on the list from then, so only a fresh one is added.
    if (entry.kind == entry_kind::fresh) qiv_link_add_undef(table_, entry);
    entry.made_by_linker = entry.defined_by_script = false;
    return link_make_common(entry, file_, *symbol_.section, symbol_.value);
  }

  bool bears_reference_mark(const qiv_link_hash_entry& entry) const {
    // The last entry on the undefined list has no successor either, so it is recognised by being
    // the tail.
    return entry.next_undefined != nullptr || table_.undefined_tail == &entry;
  }

  void mark_referenced(qiv_link_hash_entry& entry) const {
    // An entry that is not on the undefined list is marked by a link to itself. That leaves the
    // list as it is, yet makes bears_reference_mark true.
    if (!bears_reference_mark(entry)) entry.next_undefined = &entry;
  }

  bool is_referenced(const qiv_link_hash_entry& entry) const {
    // During a plugin pass the mark does not count, and only the two explicit flags do.
    return (!context_.plugin_pass_active && bears_reference_mark(entry)) ||
           entry.referenced_by_object || entry.referenced_by_dynamic;
  }

  // The same indirection may be given again, and a weak target may be overridden through it.
  void redefine_indirect(qiv_link_hash_entry& entry) {
    // A plain definition has no indirect_target_, so it goes on to the check for a weak target. If
    // the target is weakly defined the definition is applied there; otherwise it is a duplicate.
    if (indirect_target_ != nullptr && indirect_target_->key == entry.target->key) return;
    if (entry.target->kind == entry_kind::weak_defined) {
      next_ = entry.target;
    } else {
      driver_.on_duplicate_definition(context_, entry, place());
    }
  }

  bool make_indirect(qiv_link_hash_entry& entry) {
    // Tested before anything is changed. If a already leads to b, making b indirect to a is
    // refused, since following either name would not end.
    if (leads_to(indirect_target_, entry)) {
      _qiv_error_handler("%pB: indirect symbol `%s' to `%s' is a loop", file_, symbol_.name,
                         symbol_.string);
      return fail(qiv_error::invalid_operation);
    }
    qiv_link_hash_entry& real_target = indirect_target_->behind_warning();
    // A target that nobody has mentioned yet becomes undefined, so that it is on the list of names
    // still to be found.
    if (real_target.kind == entry_kind::fresh) make_undefined(real_target);
    if (entry.kind != entry_kind::fresh) {
      // Whoever knew the name before now refers to the target.
      incoming_ = incoming_kind::undefined;
      next_ = &entry;
    }
    entry.kind = entry_kind::indirect;
    entry.target = indirect_target_;
    return true;
  }

  // Puts a copy of the entry in its place in the table, with the original as its target. Later
  // lookups of the name meet the warning first, while the original keeps the real state.
  bool make_warning(qiv_link_hash_entry& entry) {
    auto* warning = static_cast<qiv_link_hash_entry*>(table_.make_entry(table_));
    if (warning == nullptr) return false;
    *warning = entry;
    warning->kind = entry_kind::warning;
    warning->target = &entry;
    warning->warning_text =
        symbol_.copy ? qiv_hash_copy_string(table_, symbol_.string) : symbol_.string;
    // A failed copy returns before the table is touched.
    if (!warning->warning_text) return false;
    qiv_hash_replace(table_, entry, *warning);
    // run() returns head_, which must be the entry that the table now holds.
    head_ = warning;
    return true;
  }

  void give_pending_warning(qiv_link_hash_entry& entry) {
    // A plugin's file neither triggers the warning nor uses it up, so it stays pending for a later
    // reference.
    if (!entry.warning_text || file_.flags.has(QIV_FILE_PLUGIN)) return;
    driver_.on_warning(context_, *entry.warning_text, entry.key, {&file_});
    // The text is dropped once given, so the warning appears once for the name.
    entry.warning_text.reset();
  }

  qiv_link_context& context_;
  qiv_link_callbacks& driver_;
  qiv_link_hash_table& table_;
  qiv_file& file_;
  const link_symbol& symbol_;
  incoming_kind incoming_;
  qiv_link_hash_entry* head_ = nullptr;  // what the table holds for the name
  qiv_link_hash_entry* indirect_target_ = nullptr;
  qiv_link_hash_entry* next_ = nullptr;  // set by an action that does not finish the work
};

}  // namespace

qiv_link_hash_entry* _qiv_generic_link_add_one_symbol(qiv_link_context& context, qiv_file& file,
                                                      const link_symbol& symbol,
                                                      qiv_link_hash_entry* known) {
  if (!qiv_assert(symbol.section != nullptr)) return fail(qiv_error::bad_value);
  return SymbolAddition{context, file, symbol}.run(known);
}

bool link_make_common(qiv_link_hash_entry& entry, qiv_file& file, qiv_section& section,
                      qiv_size size) {
  // Found before the entry is changed, so a failure leaves the entry as it was.
  qiv_section* home = section_for_common(file, section);
  if (home == nullptr) return false;
  entry.kind = entry_kind::common;
  entry.common_size = size;
  // The alignment follows from the size: 8 bytes give the power 3, while 4096 bytes would give 12
  // and are held to 4.
  entry.common_info = {std::min(qiv_log2(size), largest_common_alignment_power), home};
  return true;
}

bool is_slim_object_marker(std::string_view name) {
  // One extra leading underscore is allowed, so "___zem_lto_slim" matches as well as
  // "__zem_lto_slim".
  if (name.starts_with("___")) name.remove_prefix(1);
  return name == "__zem_lto_slim";
}

void report_missing_plugin(const qiv_file& file) {
  _qiv_error_handler("%pB: plugin needed to handle lto object", file);
}

}  // namespace qiv
