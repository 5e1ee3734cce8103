// A global symbol takes its type and value from the link's table; any other moves with its section.
// The stabs of a header file that an earlier input had in the same form shrink to one N_EXCL.

#include "object-library/formats/aout/link_symbols.h"

#include <map>

#include "object-library/link/relocated_contents.h"
#include "object-library/link/stab_merge.h"

namespace qiv {
namespace {

struct include_block {
  uint32_t sum = 0;  // of the text of its own stabs, without those of nested blocks
  uint32_t end = 0;  // behind its N_EINCL
};

using include_blocks = std::map<uint32_t, include_block>;  // by the index of the N_BINCL

std::optional<include_blocks> find_include_blocks(const RawSymbols& symbols) {
  include_blocks blocks;
  std::vector<include_block*> open;
  for (uint32_t i = 0; i < symbols.size(); ++i) {
    const aout_external_nlist entry = symbols[i];
    if (entry.type == N_BINCL) {
      open.push_back(&(blocks[i] = {.end = symbols.size()}));
    } else if (!open.empty() && entry.type == N_EINCL) {
      open.back()->end = i + 1;
      open.pop_back();
    } else if (!open.empty() && entry.is_stab() && entry.type != N_EXCL) {
      const std::optional<std::string_view> text = symbols.name(entry);
      if (!text) return std::nullopt;
      stab_visit_significant_text(*text, [&](std::string_view piece) {
        for (const uint8_t c : util::as_bytes(piece)) open.back()->sum += c;
      });
    }
  }
  return blocks;
}

aout_link_hash_entry& own_entry(qiv_link_hash_entry& entry) {
  return static_cast<aout_link_hash_entry&>(entry);
}

}  // namespace

// Copies the symbols of one input.
class LinkedSymbols::InputCopy {
 public:
  InputCopy(LinkedSymbols& link, qiv_file& input, const RawSymbols& symbols, include_blocks blocks)
      : link_(link),
        context_(link.context_),
        input_(input),
        symbols_(symbols),
        blocks_(std::move(blocks)),
        map_(symbols.size()) {}

  std::optional<aout_symbol_map> run() {
    if (!write_file_symbol()) return std::nullopt;
    for (uint32_t i = 0; i < symbols_.size(); i = symbols_.next(i)) {
      if (!copy(i)) return std::nullopt;
    }
    return std::move(map_);
  }

 private:
  bool write_file_symbol() {
    if (context_.strips(input_.name) || context_.discard_mode == link_discard_mode::all)
      return true;
    const qiv_vma address = qiv_output_address(*aout_data_of(input_).text_section);
    return link_.table_.add(input_.name, {.type = N_TEXT, .value = address}, true).has_value();
  }

  bool copy(uint32_t index) {
    aout_external_nlist entry = symbols_[index];
    if (entry.is_stab() && index < excluded_end_) return true;
    qiv_link_hash_entry* global = symbols_.link_entry(index);
    if (global != nullptr && entry.type == N_WARNING) {
      return context_.strips(global->key) || write_stored(index, entry);
    }
    // Until its set has been built, each element must stay what it is.
    if (global != nullptr && (!entry.is_set_element() || global->resolved().is_defined())) {
      return copy_global(index, entry, *global);
    }

    const std::optional<std::string_view> name = symbols_.name(entry);
    if (!name) return false;
    if (drops_local(entry, *name)) return true;
    if (entry.type == N_BINCL) exclude_if_repeated(index, *name, entry);
    if (!entry.is_either(N_EMX_LOWER_E)) {
      const qiv_section& section = aout_data_of(input_).section_of(entry.section_type());
      entry.value += qiv_output_address(section) - section.vma;
    }
    return write_stored(index, entry);
  }

  bool drops_local(const aout_external_nlist& entry, std::string_view name) const {
    if (context_.strips(name)) return true;
    if (entry.is_stab() && context_.strip_mode == link_strip_mode::debugging) return true;
    if (entry.is_set_element()) return false;
    return context_.discard_mode == link_discard_mode::all ||
           (context_.discard_mode == link_discard_mode::local_labels && !entry.is_stab() &&
            input_.target->_is_local_label_name(input_, name));
  }

  void exclude_if_repeated(uint32_t index, std::string_view name, aout_external_nlist& entry) {
    const include_block& block = blocks_[index];
    if (link_.includes_.emplace(name, block.sum).second) return;
    entry.type = N_EXCL;
    excluded_end_ = block.end;
  }

  // An alias of a definition becomes a definition itself. Any other alias stays a pair, and a
  // reference to it becomes one to the symbol that it stands for.
  bool copy_global(uint32_t index, aout_external_nlist entry, qiv_link_hash_entry& global) {
    qiv_link_hash_entry& real = global.resolved();
    const bool stays_pair = entry.starts_pair() && !real.is_defined();
    aout_link_hash_entry& named =
        own_entry(stays_pair || real.is_defined() ? global.behind_warning() : real);
    if (!named.indx && !context_.strips(named.key)) {
      if (stays_pair) {
        if (!write_stored(index, entry)) return false;
        named.indx = map_[index];
      } else if (const std::optional<aout_external_nlist> settled = link_.entry_for(real)) {
        if (!keeps_type(entry, *settled, real)) entry.type = settled->type;
        entry.value = settled->value;
        named.indx = link_.table_.add(named.key, entry, false);
        if (!named.indx) return false;
      }
    }
    map_[index] = named.indx;
    return true;
  }

  // The table does not know the emx kinds, nor the second way to write a common symbol.
  static bool keeps_type(const aout_external_nlist& entry, const aout_external_nlist& settled,
                         const qiv_link_hash_entry& real) {
    if (real.kind == qiv_link_hash_type::common) return entry.type == (N_COMM | N_EXT);
    return entry.is_emx() && !entry.is_either(N_EMX_LOWER_E) && settled.type == (N_ABS | N_EXT);
  }

  // Under its own name, and with the second entry if it starts a pair.
  bool write_stored(uint32_t index, const aout_external_nlist& entry) {
    const bool has_second = entry.starts_pair() && index + 1 < symbols_.size();
    return write_one(index, entry) && (!has_second || write_one(index + 1, symbols_[index + 1]));
  }

  bool write_one(uint32_t index, const aout_external_nlist& entry) {
    const std::optional<std::string_view> name = symbols_.name(entry);
    if (name) map_[index] = link_.table_.add(*name, entry, !context_.keep_input_memory);
    return map_[index].has_value();
  }

  LinkedSymbols& link_;
  const qiv_link_context& context_;
  qiv_file& input_;
  const RawSymbols& symbols_;
  include_blocks blocks_;
  aout_symbol_map map_;
  uint32_t excluded_end_ = 0;  // the stabs before it belong to a repeated header file
};

bool aout_is_marker(const qiv_file& output, const qiv_link_hash_entry& definition) {
  return definition.def_value == aout_marker_value &&
         aout_data_of(output).type_of(definition.def_section->output_section) == N_ABS;
}

std::optional<aout_symbol_map> LinkedSymbols::aout_link_write_symbols(qiv_file& input,
                                                                      const RawSymbols& symbols) {
  std::optional<include_blocks> blocks = find_include_blocks(symbols);
  if (!blocks) return std::nullopt;
  return InputCopy{*this, input, symbols, std::move(*blocks)}.run();
}

bool LinkedSymbols::aout_link_write_other_symbol(qiv_link_hash_entry& entry) {
  return context_.strips(entry.key) || force_symbol(own_entry(entry.behind_warning()));
}

bool LinkedSymbols::force_symbol(aout_link_hash_entry& entry) {
  const std::optional<aout_external_nlist> record = entry_for(entry);
  if (entry.indx || !record) return true;
  entry.indx = table_.add(entry.key, *record, false);
  return entry.indx.has_value();
}

// Nothing for a name that is only known, or only stands for another.
std::optional<aout_external_nlist> LinkedSymbols::entry_for(
    const qiv_link_hash_entry& global) const {
  using enum qiv_link_hash_type;
  if (global.kind == undefined) return aout_external_nlist{.type = N_UNDF | N_EXT};
  if (global.kind == weak_undefined) return aout_external_nlist{.type = N_WEAKU};
  if (global.kind == common) {
    return aout_external_nlist{.type = N_UNDF | N_EXT, .value = global.common_size};
  }
  if (!global.is_defined()) return std::nullopt;

  uint8_t type = aout_data_of(output_).type_of(global.def_section->output_section);
  type = global.kind == weak_defined ? aout_weak_type(type) : type | N_EXT;
  if (aout_is_marker(output_, global)) type = N_EMX_LOWER_E | N_EXT;
  return aout_external_nlist{.type = type,
                             .value = qiv_output_address(*global.def_section) + global.def_value};
}

}  // namespace qiv
