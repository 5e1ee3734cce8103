/*
 * Maps a section and a subsection number to a chain of frags, and keeps one such pair current. A
 * switch goes through subseg_set_rest, which sees that the section has its info, finds or makes
 * the chain, and points current_frag at the last frag of that chain. The chains of a section are
 * linked in ascending order from its info, while one map shared by all sections finds those behind
 * the first. The functions after the switches work on whole sections: their alignment, size and
 * closing padding.
 */
#include "assembler/fragments/subsection.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "object-library/core/error.h"
#include "object-library/core/file.h"
#include "object-library/core/symbol.h"
#include "object-library/core/target.h"
#include "utility-library/linked_range.h"

namespace kel {

using qiv::qiv_section;

constinit qiv_section* const absolute_section = &qiv::qiv_absolute_section;
constinit qiv_section* const undefined_section = &qiv::qiv_undefined_section;
constinit qiv_section* const common_section = &qiv::qiv_common_section;

namespace {

// Current until the first section is opened.
constinit frag placeholder_frag;

// Every chain but the first of its section, by section and subsection.
std::map<std::pair<uint32_t, int32_t>, frag_chain*> later_chains;

// Makes the info on the first call for a section and returns the same one afterwards, so callers
// need not know whether the section was seen before. The pointer back to the section is what
// find_or_make_chain takes the id from.
section_info& attach_info(qiv_section* section) {
  if (section->client_data == nullptr) {
    auto* info = notes_new<section_info>();
    info->section = section;
    section->client_data = info;
  }
  return *section_info_of(section);
}

// Works on the link itself, which is either the section's first_chain or the next of an earlier
// chain; the new chain takes over whatever the link pointed to.
frag_chain& insert_chain(frag_chain*& link, int32_t subsection, bool opens_section) {
  frag_chain& chain = *notes_new<frag_chain>();
  chain.subsection = subsection;
  chain.next = std::exchange(link, &chain);
  frag_chain_begin(chain, opens_section);
  return chain;
}

frag_chain& find_or_make_chain(section_info& info, int32_t subsection) {
  const uint32_t id = info.section->id;
  frag_chain* first = info.first_chain;
  if (first != nullptr && first->subsection == subsection) return *first;
  if (first == nullptr || subsection < first->subsection) {
    // A lower subsection becomes the new first chain, so the old first one must enter the map, or
    // later searches would make a second chain for it.
    if (first != nullptr) later_chains[{id, first->subsection}] = first;
    return insert_chain(info.first_chain, subsection, first == nullptr);
  }

  const auto [entry, is_new] = later_chains.try_emplace({id, subsection}, nullptr);
  if (is_new) {
    // The map is ordered by section id and then by subsection, so the entry in front is the chain
    // to link behind, unless it belongs to another section. With chains 0 and 2, asking for 1
    // finds no smaller entry of this section and links behind 0; asking for 3 links behind 2. The
    // test for begin comes first because nothing precedes it.
    const bool follows_first = entry == later_chains.begin() || std::prev(entry)->first.first != id;
    frag_chain* before = follows_first ? first : std::prev(entry)->second;
    entry->second = &insert_chain(before->next, subsection, false);
  }
  return *entry->second;
}

}  // namespace

void subsegs_start() {
  current_chain = nullptr;
  current_frag = &placeholder_frag;
}

qiv_section* subseg_get_section(std::string_view name, bool forced) {
  // While a section made by force is current, its name finds it here, even if the library has
  // another of that name.
  if (!forced && current_section != nullptr && current_section->name == name) {
    return current_section;
  }
  qiv_section* section = forced ? nullptr : qiv::qiv_get_section_by_name(*output_file, name);
  if (section == nullptr) {
    const std::string_view kept = notes_copy(name);
    section = forced ? qiv::qiv_make_section_anyway(*output_file, kept)
                     : qiv::qiv_make_section_old_way(*output_file, kept);
    if (section == nullptr) {
      kel_fatal("can't create section %s: %s", name, qiv::qiv_errmsg(qiv::qiv_get_error()));
    }
  }
  // Has to come before attach_info, after which the info is no longer null and a new section could
  // not be told from a known one.
  if (section_info_of(section) == nullptr) section->output_section = section;
  attach_info(section);
  return section;
}

void subseg_set_rest(qiv_section* section, int32_t subsection) {
  // The chain being left must end in the current frag, since a later return to it resumes at
  // last_frag. Before the first switch there is no chain to test.
  kel_check(current_chain == nullptr || current_chain->last_frag == current_frag);
  pending_common_symbol = nullptr;
  // Also attaches the info that is dereferenced below.
  subseg_change(section, subsection);
  if (output_file->target->keep_unused_section_symbols) {
    section->symbol->flags.set(qiv::QIV_SYMBOL_SECTION_USED);
  }
  current_chain = &find_or_make_chain(*section_info_of(section), subsection);
  current_frag = current_chain->last_frag;
}

void subseg_select(qiv_section* section, int32_t subsection) {
  if (section != current_section || subsection != current_subsection) {
    subseg_set_rest(section, subsection);
  }
  // Cleared even when the subsection was current already and no switch took place.
  pending_common_symbol = nullptr;
}

qiv_section* subseg_open(std::string_view name, int32_t subsection) {
  subseg_set_rest(subseg_get_section(name), subsection);
  return current_section;
}

qiv_section* subseg_force_new(std::string_view name, int32_t subsection) {
  subseg_set_rest(subseg_get_section(name, true), subsection);
  return current_section;
}

// Leaves current_chain alone as well, so a subseg_select of the same pair afterwards sees no
// change and does not move to its chain.
void subseg_change(qiv_section* section, int32_t subsection) {
  current_section = section;
  current_subsection = subsection;
  attach_info(section);
}

bool section_is_nonempty(const qiv_section* section) {
  const section_info* info = section_info_of(section);
  if (info == nullptr) return false;
  for (const frag_chain& chain : util::linked(info->first_chain)) {
    if (frag_open_size(chain) != 0) return true;
    for (const frag& fragment : util::linked(chain.first_frag)) {
      if (fragment.fixed_size != 0) return true;
    }
  }
  return false;
}

void section_raise_alignment(qiv_section* section, uint32_t power) {
  if (section == absolute_section) return;
  // Only ever raises: after a power of 4, which is 16 bytes, a request for 2 changes nothing.
  section->alignment_power = std::max(section->alignment_power, power);
}

uint32_t section_alignment(const qiv_section* section) {
  return section == absolute_section ? 0 : section->alignment_power;
}

frag* section_first_frag(const qiv_section* section) {
  const section_info* info = section_info_of(section);
  return info != nullptr && info->first_chain != nullptr ? info->first_chain->first_frag : nullptr;
}

// A section too large is written empty, so that -Z still gives an object.
void section_set_size(qiv_section* section, uint64_t size) {
  // The size arrives in 64 bits so that an overflow shows here, before the cast below would cut it
  // off.
  if (size > std::numeric_limits<kel_value>::max()) {
    kel_error("section %s is too large for 32-bit addresses", section->name);
    size = 0;
    section->flags.clear(qiv::QIV_SECTION_HAS_CONTENTS);
  }
  kel_check(qiv::qiv_set_section_size(*section, static_cast<kel_value>(size)));
}

// The frag before the last is the alignment that closed the last subsection.
void section_pad_to(qiv_section* section, uint64_t size) {
  kel_check(size >= section->size);
  if (size == section->size) return;
  // The walk stops at the last frag but one, so the section must have at least two.
  frag* closing = section_first_frag(section);
  while (closing->next->next != nullptr) closing = closing->next;
  // With a fill of one byte, each repeat adds one byte, so the missing bytes can be added to the
  // repeat count directly: from size 28 to 32 it grows by 4.
  kel_check(closing->variable_size == 1);
  // Reads the old section size, so it must come before section_set_size.
  closing->offset += static_cast<kel_value>(size - section->size);
  section_set_size(section, size);
}

void subseg_print_statistics(std::FILE* stream) {
  if (output_file == nullptr) return;
  util::print(stream, "frag chains:\n");
  for (const qiv_section& section : output_file->sections()) {
    const section_info* info = section_info_of(&section);
    if (info == nullptr || section.name.starts_with('*')) continue;
    for (const frag_chain& chain : util::linked(info->first_chain)) {
      uint32_t count = 0;
      for (const frag* at = chain.first_frag; at != nullptr; at = at->next) ++count;
      util::print(stream, "\n");
      util::print(stream, "\t%p %-10s\t%10d frags\n", &chain, section.name, count);
    }
  }
}

}  // namespace kel
