// An indirect symbol and a warning each take two entries, so every walk over a table steps over
// pairs. For each entry, the file remembers the link's entry that it went to.

#include "object-library/formats/aout/link_input.h"

#include <algorithm>

#include "object-library/formats/aout/symbol_reader.h"
#include "object-library/link/input_symbols.h"
#include "object-library/link/symbol_resolution.h"

namespace qiv {
namespace {

using verdict = archive_member_verdict;

// Nothing for an entry that the link has no use for.
std::optional<qiv_symbol_flags> link_flags_of(const aout_external_nlist& entry) {
  // The order of the tests counts. The EMX, warning, weak and set kinds are recognised before
  // is_external is asked, so they count whatever it would say; what is left and not external is
  // local to its file and dropped.
  if (entry.is_stab() || entry.type == N_FN) return std::nullopt;
  if (entry.is_emx()) return aout_emx_flag(entry);
  if (entry.type == N_WARNING) return QIV_SYMBOL_GLOBAL | QIV_SYMBOL_WARNING;
  if (entry.type == N_WEAKU || entry.is_weak_definition()) return QIV_SYMBOL_WEAK;
  if (entry.is_set_element()) return QIV_SYMBOL_GLOBAL | QIV_SYMBOL_CONSTRUCTOR;
  if (!entry.is_external()) return std::nullopt;
  if (entry.is_either(N_INDR)) return QIV_SYMBOL_GLOBAL | QIV_SYMBOL_INDIRECT;
  // An undefined entry with a value is a common symbol and the value is its size: 16 means 16
  // bytes wanted, 0 a mere reference, which gets no flags.
  return entry.is_either(N_UNDF) && entry.value == 0 ? qiv_symbol_flags{} : QIV_SYMBOL_GLOBAL;
}

qiv_section& link_section_of(const aout_data& own, const aout_external_nlist& entry) {
  if (entry.type == N_WARNING) return qiv_undefined_section;
  return entry.is_either(N_COMM) ? qiv_common_section : aout_section_of_entry(own, entry);
}

// The power is a base-two logarithm: where the architecture's limit is 2, a common symbol with
// power 4 (16 bytes) comes down to 2 (4 bytes).
void limit_common_alignment(qiv_link_hash_entry& entry, const qiv_file& file) {
  if (entry.kind != qiv_link_hash_type::common) return;
  uint32_t& power = entry.common_info.alignment_power;
  power = std::min(power, file.arch->section_alignment_power);
}

bool add_symbol(qiv_file& file, qiv_link_context& context, const RawSymbols& symbols,
                uint32_t index, qiv_symbol_flags flags) {
  aout_data& own = aout_data_of(file);
  const aout_external_nlist entry = symbols[index];
  const std::optional<std::string_view> name = symbols.name(entry);
  if (!name) return false;
  qiv_section& section = link_section_of(own, entry);
  // Entries store addresses while the table wants offsets into the section: 0x1010 in a section at
  // 0x1000 becomes 0x10. Names must be copied when the input's cached strings are to be freed
  // after this pass.
  link_symbol symbol{.name = *name,
                     .flags = flags,
                     .section = &section,
                     .value = entry.value - section.vma,
                     .copy = !context.keep_input_memory};
  // Replaces the difference just computed, since a mark has no place in a section.
  if (flags.has(QIV_SYMBOL_EMX_LOWER_E)) symbol.value = aout_marker_value;

  if (entry.starts_pair()) {
    const bool is_warning = entry.type == N_WARNING;
    // The second half would lie past the end. A warning without its symbol is dropped, but an
    // indirect symbol without its target makes the file invalid.
    if (index + 1 == symbols.size()) return is_warning ? true : fail(qiv_error::bad_value);
    const std::optional<std::string_view> second = symbols.name(symbols[index + 1]);
    if (!second) return false;
    // The halves play opposite parts. An indirect entry gives its own name first and its target
    // second. A warning gives the message first: "do not use" followed by "foo" ends as name "foo"
    // and string "do not use".
    symbol.string = is_warning ? std::exchange(symbol.name, *second) : *second;
  }

  qiv_link_hash_entry* added = _qiv_generic_link_add_one_symbol(context, file, symbol);
  if (added == nullptr) return false;
  // The name may now lead on to another entry, and it is the one at the end of that chain that can
  // be common.
  limit_common_alignment(added->resolved(), file);
  // The name of a set stays fresh when the driver builds no sets.
  if (added->kind != qiv_link_hash_type::fresh) own.symbol_hashes[index] = added;
  return true;
}

bool aout_link_add_symbols(qiv_file& file, qiv_link_context& context) {
  const std::optional<RawSymbols> symbols = aout_slurp_symbol_table_raw(file);
  if (!symbols) return false;
  // One slot for each stored entry, second halves included, so a slot's index equals the symbol
  // index that relocations use. Entries the link passes over keep null. This has to precede
  // add_symbol, which writes into the slots.
  aout_data_of(file).symbol_hashes.assign(symbols->size(), nullptr);
  for (uint32_t i = 0; i < symbols->size(); i = symbols->next(i)) {
    const std::optional<qiv_symbol_flags> flags = link_flags_of((*symbols)[i]);
    if (flags && !add_symbol(file, context, *symbols, i, *flags)) return false;
  }
  if (!context.keep_input_memory) aout_free_cached_symbols(file);
  return true;
}

// Matches what link_flags_of drops: a stab or `N_FN` adds no symbol to the link, so it is no
// reason to include a member.
bool is_offered_by_member(const aout_external_nlist& entry) {
  return entry.is_weak_definition() ||
         (entry.is_external() && !entry.is_stab() && entry.type != N_FN);
}

bool is_strong_definition(const aout_external_nlist& entry) {
  constexpr uint8_t types[] = {N_ABS, N_TEXT, N_DATA, N_BSS, N_INDR, N_EMX_LOWER_E};
  return std::any_of(std::begin(types), std::end(types),
                     [&](uint8_t type) { return entry.is_either(type); });
}

// Decides whether a strong definition may displace a common symbol. With the skip set to `text`,
// an `N_TEXT` definition leaves the common symbol alone while an `N_DATA` one replaces it.
bool replaces_common(const aout_external_nlist& definition, link_common_skip skip) {
  return skip != link_common_skip::all &&
         !(skip == link_common_skip::text && definition.is_either(N_TEXT)) &&
         !(skip == link_common_skip::data && definition.is_either(N_DATA));
}

// What a member's entry means for a name that is undefined or common. A common symbol is taken
// over without its member, if there is a file to hold it.
verdict weigh_offer(const qiv_file& member, const aout_external_nlist& offer,
                    qiv_link_hash_entry& wanted, const qiv_link_context& context) {
  const bool is_common = wanted.kind == qiv_link_hash_type::common;
  if (is_strong_definition(offer) || offer.is_weak_definition()) {
    // An undefined name takes any definition, even a weak one. A common symbol gives way only to a
    // strong one that the skip setting lets through.
    const bool is_better =
        !is_common || (!offer.is_weak_definition() && replaces_common(offer, context.common_skip));
    return is_better ? verdict::included : verdict::not_needed;
  }
  if (!offer.is_either(N_UNDF) || offer.value == 0) return verdict::not_needed;
  if (is_common) {
    // The larger size wins without the member: 8 bytes wanted and 32 offered leave a common symbol
    // of 32.
    wanted.common_size = std::max(wanted.common_size, offer.value);
    return verdict::not_needed;
  }
  if (wanted.referencing_file == nullptr) return verdict::included;
  // The symbol is charged to the file that refers to it, because the member stays out of the link.
  if (!link_make_common(wanted, *wanted.referencing_file, qiv_common_section, offer.value)) {
    return verdict::failed;
  }
  limit_common_alignment(wanted, member);
  return verdict::not_needed;
}

// Looks for one entry that justifies the whole member; the first that is needed and that the
// driver accepts ends the search.
verdict include_if_needed(qiv_file& member, qiv_link_context& context) {
  const std::optional<RawSymbols> symbols = aout_slurp_symbol_table_raw(member);
  if (!symbols) return verdict::failed;
  for (uint32_t i = 0; i < symbols->size(); i = symbols->next(i)) {
    const aout_external_nlist offer = (*symbols)[i];
    if (!is_offered_by_member(offer)) continue;
    const std::optional<std::string_view> name = symbols->name(offer);
    if (!name) return verdict::failed;
    qiv_link_hash_entry* wanted =
        qiv_link_hash_lookup(context.symbol_table, *name, qiv_lookup::find, link_follow::yes);
    // A name that the link has not met, or that needs no definition, gives no reason to include
    // the member.
    if (wanted == nullptr || !wanted->wants_definition()) continue;

    const verdict result = weigh_offer(member, offer, *wanted, context);
    if (result == verdict::failed) return result;
    if (result == verdict::not_needed) continue;
    // The driver can decline by returning null, and the search goes on with the next entry. It
    // names the file to load, so the symbols are added through that file's own target.
    if (qiv_file* file = context.callback_table->on_archive_member(context, member, *name)) {
      return file->target->_link_add_symbols(*file, context) ? verdict::included : verdict::failed;
    }
  }
  return verdict::not_needed;
}

verdict aout_link_check_archive_element(qiv_file& member, qiv_link_context& context,
                                        qiv_link_hash_entry& entry, std::string_view name) {
  // The name that led here matters only to the generic check. An a.out member is scanned in full,
  // against everything the link still wants.
  if (!is_aout(&member)) return generic_archive_member_needed(member, context, entry, name);
  const verdict result = include_if_needed(member, context);
  // The scan and the driver's callback use names from these symbols, so they are freed only once
  // the verdict is in.
  if (!context.keep_input_memory) aout_free_cached_symbols(member);
  return result;
}

}  // namespace

qiv_link_hash_table* i386_aout_emx_32_link_hash_table_create(qiv_file& output) {
  // Entries of this type have room for the output index, and the kind lets the final link
  // recognise the table.
  return _qiv_link_hash_table_init(std::make_unique<qiv_link_hash_table>(), output,
                                   qiv_hash_newfunc<aout_link_hash_entry>, link_table_kind::aout);
}

bool i386_aout_emx_32_link_add_symbols(qiv_file& file, qiv_link_context& context) {
  if (file.format == qiv_format::object) return aout_link_add_symbols(file, context);
  if (file.format != qiv_format::archive) return fail(qiv_error::wrong_format);
  return _qiv_generic_link_add_archive_symbols(file, context, aout_link_check_archive_element);
}

}  // namespace qiv
