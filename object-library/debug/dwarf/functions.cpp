// One pass over a unit's entries, with a stack of the functions that they lie in. The copy of an
// inlined or separately declared function names itself only by a reference; where that leads is
// remembered, since thousands of copies may lead to the same place.

#include "object-library/debug/dwarf/functions.h"

#include "object-library/debug/dwarf/attributes.h"

namespace qiv::dwarf {
namespace {

using util::ByteReader;

constexpr int deepest_reference = 100;

// An entry that is being read for its declaration.
struct DeclarationReader {
  comp_unit& unit;
  declaration own;
  std::optional<attribute> origin;

  void note(const attribute& value) {
    switch (value.name) {
      case DW_AT_name: own.plain_name = value.text; break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name: own.linkage_name = value.text; break;
      case DW_AT_decl_line: own.line = static_cast<uint32_t>(value.number); break;
      case DW_AT_abstract_origin:
      case DW_AT_specification: origin = value; break;
      case DW_AT_decl_file:
        own.file_unit = &unit;
        own.file = value.number;
        break;
      default: break;
    }
  }

  std::optional<declaration> finish(int depth = 0) const;
};

struct EntryPlace {
  comp_unit& unit;
  uint64_t offset;
};

std::optional<EntryPlace> target_of(comp_unit& unit, const attribute& reference) {
  const uint64_t offset = reference.number;
  if (reference.form != DW_FORM_ref_addr && reference.form != DW_FORM_ref_alt) {
    if (offset == 0 || offset >= unit.end - unit.start) {
      return corrupt("DWARF error: invalid abstract instance DIE ref");
    }
    return EntryPlace{unit, unit.start + offset};
  }
  const bool is_alternate = reference.form == DW_FORM_ref_alt;
  debug_file* file = is_alternate ? alternate_of(*unit.owner) : unit.owner;
  if (file == nullptr || offset >= file->entries.size()) {
    return is_alternate ? corrupt("DWARF error: unable to read alt ref %llu", offset)
                        : corrupt("DWARF error: invalid abstract instance DIE ref");
  }
  comp_unit* holder = unit_holding(*file, offset);
  if (holder == nullptr) {
    return corrupt("DWARF error: unable to locate abstract instance DIE ref %llu", offset);
  }
  return EntryPlace{*holder, offset};
}

std::optional<declaration> read_declaration(EntryPlace place, int depth) {
  ByteReader in = entries_at(place.unit, place.offset);
  const uint64_t number = in.uleb128();
  if (number == 0) return declaration{};
  const abbreviation* form = find_abbrev(*place.unit.abbrevs, number);
  DeclarationReader reader{place.unit};
  if (form == nullptr || !read_attributes(place.unit, *form, in,
                                          [&](const attribute& value) { reader.note(value); })) {
    return std::nullopt;
  }
  return reader.finish(depth);
}

std::optional<declaration> find_abstract_instance(comp_unit& unit, const attribute& reference,
                                                  int depth) {
  if (depth >= deepest_reference)
    return corrupt("DWARF error: abstract instance recursion detected");
  const auto place = target_of(unit, reference);
  if (!place) return std::nullopt;
  auto& known = place->unit.owner->abstract_instances;
  if (const auto found = known.find(place->offset); found != known.end()) return found->second;
  const auto declared = read_declaration(*place, depth + 1);
  if (declared) known[place->offset] = *declared;
  return declared;
}

std::optional<declaration> DeclarationReader::finish(int depth) const {
  if (!origin) return own;
  auto result = find_abstract_instance(unit, *origin, depth);
  if (!result) return std::nullopt;
  if (!own.plain_name.empty()) result->plain_name = own.plain_name;
  if (!own.linkage_name.empty()) result->linkage_name = own.linkage_name;
  if (own.line != 0) result->line = own.line;
  if (own.file_unit != nullptr) {
    result->file_unit = own.file_unit;
    result->file = own.file;
  }
  return result;
}

bool read_function(comp_unit& unit, const abbreviation& form, ByteReader& in,
                   std::optional<size_t> enclosing) {
  function_info function;
  DeclarationReader reader{unit};
  code_extent extent;
  const bool complete = read_attributes(unit, form, in, [&](const attribute& value) {
    reader.note(value);
    extent.note(value);
    if (value.name == DW_AT_call_file) function.call_file = value.number;
    if (value.name == DW_AT_call_line) function.call_line = static_cast<uint32_t>(value.number);
  });
  const auto declared = complete ? reader.finish() : std::nullopt;
  if (!declared || !extent.append_ranges(unit, function.ranges)) return false;
  function.declared = *declared;
  if (form.tag == DW_TAG_inlined_subroutine) function.caller = enclosing;

  unit_symbols& symbols = unit.symbols;
  for (const address_range range : function.ranges)
    symbols.function_index.add(range, symbols.functions.size());
  symbols.functions.push_back(std::move(function));
  return true;
}

// A variable has a fixed place only when its location is one address and nothing more.
std::optional<qiv_vma> fixed_address(const comp_unit& unit, Bytes location) {
  ByteReader in{location};
  const bool is_address = in.u8() == DW_OP_addr;
  const auto address = static_cast<qiv_vma>(in.little_endian(unit.address_size));
  if (!is_address || !in.ok() || !in.at_end()) return std::nullopt;
  return address;
}

bool read_variable(comp_unit& unit, const abbreviation& form, ByteReader& in) {
  DeclarationReader reader{unit};
  std::optional<qiv_vma> address;
  const bool complete = read_attributes(unit, form, in, [&](const attribute& value) {
    reader.note(value);
    if (value.name == DW_AT_location) address = fixed_address(unit, value.block);
  });
  if (!complete || !address) return complete;
  if (const auto declared = reader.finish()) {
    unit.symbols.variables.push_back({*declared, *address});
  } else {
    _qiv_error_handler("DWARF error: could not find variable specification at offset %lx",
                       reader.origin->number);
  }
  return true;
}

bool is_function(uint64_t tag) {
  return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_entry_point;
}

}  // namespace

bool scan_unit_for_symbols(comp_unit& unit) {
  // For each open level of the tree, the innermost function around it.
  std::vector<std::optional<size_t>> nesting{std::nullopt};
  ByteReader in = entries_at(unit, unit.first_child);
  while (!nesting.empty() && !in.at_end()) {
    const uint64_t number = in.uleb128();
    if (number == 0) {
      nesting.pop_back();
      continue;
    }
    const abbreviation* form = find_abbrev(*unit.abbrevs, number);
    if (form == nullptr) return false;

    std::optional<size_t> enclosing = nesting.back();
    if (is_function(form->tag)) {
      if (!read_function(unit, *form, in, enclosing)) return false;
      enclosing = unit.symbols.functions.size() - 1;
    } else if (form->tag == DW_TAG_variable
                   ? !read_variable(unit, *form, in)
                   : !read_attributes(unit, *form, in, [](const attribute&) {})) {
      return false;
    }
    if (form->has_children) nesting.push_back(enclosing);
  }
  unit.symbols.function_index.finish();
  return true;
}

const function_info* find_function(const unit_symbols& symbols, qiv_vma address) {
  std::optional<size_t> best;
  qiv_size best_size = 0;
  symbols.function_index.visit_holders(address, [&](address_range range, size_t number) {
    if (best && (range.size() > best_size || (range.size() == best_size && number < *best))) return;
    best = number;
    best_size = range.size();
  });
  return best ? &symbols.functions[*best] : nullptr;
}

}  // namespace qiv::dwarf
