// A query goes to the units whose ranges hold its address, and only those are read. A unit need not
// state all of its ranges, so the first query that finds nothing reads every unit and adds the
// ranges of their lines and functions.

#include "object-library/debug/dwarf_lookup.h"

#include "object-library/core/target.h"
#include "object-library/debug/debug_links.h"
#include "object-library/debug/dwarf/debug_file.h"

namespace qiv {

using dwarf::address_range;
using dwarf::comp_unit;
using dwarf::function_info;
using dwarf::variable_info;

namespace {

// Until then, searching the units is cheaper than building the tables of names.
constexpr uint32_t lookups_before_name_tables = 100;

// A multimap, because static functions of several units may share a name. The pointers lead into
// the units' own lists, so those must not change once they are entered.
template <typename Record>
using NameTable = std::unordered_multimap<std::string_view, const Record*>;

struct NameTables {
  NameTable<function_info> functions;
  NameTable<variable_info> variables;
};

}  // namespace

// All that is known of one file. It is kept even when `info` is null, so that debugging
// information that was not found is not searched for again at each query.
struct dwarf2_debug {
  explicit dwarf2_debug(const qiv_file& file) : placement(file) {}

  dwarf::SectionPlacement placement;        // of the file that is asked about
  std::unique_ptr<dwarf::debug_file> info;  // null when it has no debugging information
  // Leads from an address to positions in `info->units`. It holds the ranges that units state and,
  // after `read_all_units`, also those of their lines and functions.
  dwarf::AddressIndex unit_index;
  bool all_units_read = false;

  uint32_t symbol_lookups = 0;
  std::optional<NameTables> names;
  std::optional<qiv_vma> bias;

  // Where the last look-up ended.
  comp_unit* last_unit = nullptr;
  const function_info* last_function = nullptr;
};

namespace {

// The file's own entries come first; a separate file is looked for only without them, by build id
// and then by `qiv_follow_zem_debuglink`.
std::unique_ptr<dwarf::debug_file> find_debug_info(qiv_file& file) {
  if (dwarf::has_debug_info(file)) return std::make_unique<dwarf::debug_file>(file);
  auto path = qiv_follow_build_id_debuglink(file, dwarf::debug_directory);
  if (!path) path = qiv_follow_zem_debuglink(file, dwarf::debug_directory);
  return dwarf::open_debug_file(path);
}

// The caller's symbols serve only its own file; any other is relocated with its own.
void lend_symbols(dwarf2_debug& debug, const qiv_file& file, qiv_symbol_table symbols) {
  if (&debug.info->sections.file() == &file) debug.info->sections.use_symbols(symbols);
}

dwarf2_debug* prepared(qiv_file& file, qiv_symbol_table symbols, const qiv_section& section,
                       dwarf2_cache& cache) {
  if (cache == nullptr || !cache->placement.still_holds(file, section)) {
    _qiv_dwarf2_slurp_debug_info(file, nullptr, symbols, cache);
  }
  // Cleared before each query, so that after one that fails `_qiv_dwarf2_find_inliner_info` cannot
  // go on from an older answer.
  cache->last_function = nullptr;
  if (cache->info == nullptr) return nullptr;
  // Sections are loaded on first use, perhaps long after the record was made, so each query lends
  // the symbols that its own caller passed.
  lend_symbols(*cache, file, symbols);
  return cache.get();
}

void read_all_units(dwarf2_debug& debug) {
  constexpr uint64_t steps_per_sequence = 16;
  if (std::exchange(debug.all_units_read, true)) return;
  for (size_t number = 0; number < debug.info->units.size(); ++number) {
    comp_unit& unit = debug.info->units[number];
    if (!comp_unit_read_line_and_symbols(unit) ||
        !debug.info->sections.spend(unit.lines->sequences.size() * steps_per_sequence)) {
      continue;
    }
    for (const auto& sequence : unit.lines->sequences)
      debug.unit_index.add(sequence.range(), number);
    for (const function_info& function : unit.symbols.functions) {
      for (const address_range range : function.ranges) debug.unit_index.add(range, number);
    }
  }
  debug.unit_index.finish();
}

std::optional<qiv_source_position> comp_unit_find_nearest_line(dwarf2_debug& debug, comp_unit& unit,
                                                               qiv_vma address) {
  if (!comp_unit_read_line_and_symbols(unit)) return std::nullopt;
  const function_info* function = find_function(unit.symbols, address);
  const dwarf::line_info* row = find_row(*unit.lines, address);
  // Either half makes an answer: a function without a row gives a name but no line, a row without
  // a function gives file and line but no name. With neither, `ask_units` goes on to the next
  // holder.
  if (function == nullptr && row == nullptr) return std::nullopt;

  debug.last_unit = &unit;
  debug.last_function = function;
  qiv_source_position position;
  if (function != nullptr) position.function_name = function->declared.name();
  if (row != nullptr) {
    position.file_name = comp_unit_file_name(unit, row->file);
    position.line = row->line;
    position.discriminator = row->discriminator;
  }
  return position;
}

std::optional<qiv_source_position> ask_units(dwarf2_debug& debug, qiv_vma address) {
  std::vector<size_t> holders;
  debug.unit_index.visit_holders(address,
                                 [&](address_range, size_t unit) { holders.push_back(unit); });
  // Sorted, so that where units overlap the one with the lowest number is asked first, whatever
  // order the index visits them in.
  std::sort(holders.begin(), holders.end());
  for (const size_t unit : holders) {
    const auto position = comp_unit_find_nearest_line(debug, debug.info->units[unit], address);
    if (position) return position;
  }
  return std::nullopt;
}

template <typename Record>
void enter_names(NameTable<Record>& table, const std::vector<Record>& records) {
  for (const Record& record : records) {
    if (!record.declared.name().empty()) table.emplace(record.declared.name(), &record);
  }
}

void build_name_tables(dwarf2_debug& debug) {
  if (debug.names) return;
  debug.names.emplace();
  for (comp_unit& unit : debug.info->units) {
    if (!comp_unit_read_line_and_symbols(unit)) continue;
    enter_names(debug.names->functions, unit.symbols.functions);
    enter_names(debug.names->variables, unit.symbols.variables);
  }
}

// Visits the functions or the variables that bear the symbol's name, with or without the character
// that its format puts in front of the names of C.
template <typename Record, typename Visitor>
void visit_namesakes(dwarf2_debug& debug, const qiv_symbol& symbol,
                     NameTable<Record> NameTables::*table,
                     std::vector<Record> dwarf::unit_symbols::*list, Visitor visit) {
  const auto visit_named = [&](std::string_view name) {
    if (debug.names) {
      const auto [first, last] = (*debug.names.*table).equal_range(name);
      std::for_each(first, last, [&](const auto& entry) { visit(*entry.second); });
      return;
    }
    for (comp_unit& unit : debug.info->units) {
      if (!comp_unit_read_line_and_symbols(unit)) continue;
      for (const Record& record : unit.symbols.*list) {
        if (record.declared.name() == name) visit(record);
      }
    }
  };
  visit_named(symbol.name);
  if (symbol.owner != nullptr &&
      symbol.name.starts_with(symbol.owner->target->symbol_leading_char)) {
    // With `_` as the leading character, `_main` is looked up as `_main` and then as `main`. A
    // symbol without an owner is looked up only as it stands.
    visit_named(symbol.name.substr(1));
  }
}

template <typename Visitor>
void visit_functions(dwarf2_debug& debug, const qiv_symbol& symbol, Visitor visit) {
  visit_namesakes(debug, symbol, &NameTables::functions, &dwarf::unit_symbols::functions, visit);
}

// Uses the placement of the file that is asked about, so that in an object the result agrees with
// the made-up addresses to which its debugging information was relocated.
qiv_vma address_of(const dwarf2_debug& debug, const qiv_symbol& symbol) {
  return debug.placement.address_of(*symbol.section) + symbol.value;
}

const dwarf::declaration* declaration_of(dwarf2_debug& debug, const qiv_symbol& symbol) {
  const qiv_vma address = address_of(debug, symbol);
  const dwarf::declaration* best = nullptr;
  if (!symbol.flags.has(QIV_SYMBOL_FUNCTION)) {
    visit_namesakes(debug, symbol, &NameTables::variables, &dwarf::unit_symbols::variables,
                    [&](const variable_info& variable) {
                      // The address must match exactly, which tells apart static variables of one
                      // name; among equals the last visited is taken.
                      if (variable.address == address) best = &variable.declared;
                    });
    return best;
  }
  qiv_size best_size = 0;
  visit_functions(debug, symbol, [&](const function_info& function) {
    for (const address_range range : function.ranges) {
      // The smallest range that holds the address wins, as the closest fit. With 0x100-0x200 and
      // 0x140-0x160, address 0x150 takes the second, of size 0x20 against 0x100. On equal sizes
      // the first visited stays.
      if (!range.contains(address) || (best != nullptr && range.size() >= best_size)) continue;
      best = &function.declared;
      best_size = range.size();
    }
  });
  return best;
}

// Static functions may share a name, so one that lies where the symbol says is believed first.
std::optional<qiv_vma> bias_by(dwarf2_debug& debug, const qiv_symbol& symbol) {
  std::optional<qiv_vma> bias;
  visit_functions(debug, symbol, [&](const function_info& function) {
    // An inlined copy lies inside its caller and not at the symbol's address, so it would give a
    // false distance.
    if (function.caller || function.ranges.empty()) return;
    // Unsigned, so information that lies below the symbol gives a wrapped distance, which still
    // leads to the right address when it is added to the symbol's.
    const qiv_vma distance = function.ranges.front().low - address_of(debug, symbol);
    // Distances of 0x40, 0 and 0x80 in turn give 0x40, then 0, which the last does not replace.
    if (!bias || distance == 0) bias = distance;
  });
  return bias;
}

}  // namespace

void _qiv_dwarf2_cleanup_debug_info::operator()(dwarf2_debug* debug) const { delete debug; }

bool _qiv_dwarf2_slurp_debug_info(qiv_file& file, qiv_file* debug_file, qiv_symbol_table symbols,
                                  dwarf2_cache& cache) {
  // The old record goes first, and with it the texts of earlier answers.
  cache.reset(new dwarf2_debug{file});
  dwarf2_debug& debug = *cache;
  debug.info = debug_file != nullptr ? std::make_unique<dwarf::debug_file>(*debug_file)
                                     : find_debug_info(file);
  if (debug.info == nullptr) return false;
  // Lent before the units are read, since `DebugSections` keeps what it loads and would not
  // relocate it again with symbols lent later.
  lend_symbols(debug, file, symbols);
  read_units(*debug.info);
  for (size_t number = 0; number < debug.info->units.size(); ++number) {
    for (const address_range range : debug.info->units[number].ranges)
      debug.unit_index.add(range, number);
  }
  debug.unit_index.finish();
  return !debug.info->units.empty();
}

std::optional<qiv_source_position> _qiv_dwarf2_find_nearest_line(qiv_file& file,
                                                                 qiv_symbol_table symbols,
                                                                 const qiv_section& section,
                                                                 qiv_vma offset,
                                                                 dwarf2_cache& cache) {
  dwarf2_debug* debug = prepared(file, symbols, section, cache);
  if (debug == nullptr) return std::nullopt;
  const qiv_vma address = debug->placement.address_of(section) + offset;
  const auto position = ask_units(*debug, address);
  // Once all units have been read, a second try would ask the same index again and find no more.
  if (position || debug->all_units_read) return position;
  read_all_units(*debug);
  return ask_units(*debug, address);
}

std::optional<qiv_source_position> _qiv_dwarf2_find_symbol_line(qiv_file& file,
                                                                qiv_symbol_table symbols,
                                                                const qiv_symbol& symbol,
                                                                dwarf2_cache& cache) {
  dwarf2_debug* debug = prepared(file, symbols, *symbol.section, cache);
  if (debug == nullptr) return std::nullopt;
  // The first 99 look-ups search the units; the hundredth builds the tables. The count starts over
  // with a new record.
  if (++debug->symbol_lookups >= lookups_before_name_tables) build_name_tables(*debug);
  const dwarf::declaration* declared = declaration_of(*debug, symbol);
  // The declaration may stand in another unit than the function, and a file number has meaning
  // only in the table of its own unit.
  if (declared == nullptr || declared->file_unit == nullptr) return std::nullopt;
  return qiv_source_position{
      .file_name = comp_unit_file_name(*declared->file_unit, declared->file),
      .function_name = symbol.flags.has(QIV_SYMBOL_FUNCTION) ? declared->name() : "",
      .line = declared->line};
}

std::optional<qiv_source_position> _qiv_dwarf2_find_inliner_info(dwarf2_cache& cache) {
  const function_info* callee = cache != nullptr ? cache->last_function : nullptr;
  if (callee == nullptr || !callee->caller) return std::nullopt;
  // The name comes from the caller, the place from the callee's call. If `g` is inlined in `f` and
  // `f` in `main`, a query that ends in `g` is followed by `f` with the line where it calls `g`,
  // then by `main` with the line where it calls `f`, then by nothing.
  cache->last_function = &cache->last_unit->symbols.functions[*callee->caller];
  return qiv_source_position{.file_name = comp_unit_file_name(*cache->last_unit, callee->call_file),
                             .function_name = cache->last_function->declared.name(),
                             .line = callee->call_line};
}

qiv_vma _qiv_dwarf2_find_symbol_bias(qiv_symbol_table symbols, dwarf2_cache& cache) {
  if (cache == nullptr || cache->info == nullptr || symbols.empty()) return 0;
  if (cache->bias) return *cache->bias;
  build_name_tables(*cache);
  for (const qiv_symbol* symbol : symbols) {
    if (symbol != nullptr && symbol->flags.has(QIV_SYMBOL_FUNCTION))
      cache->bias = bias_by(*cache, *symbol);
    if (cache->bias) break;
  }
  // A fruitless search is remembered as 0, so it is not repeated.
  cache->bias = cache->bias.value_or(0);
  return *cache->bias;
}

}  // namespace qiv
