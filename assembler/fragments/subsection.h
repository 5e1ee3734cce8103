// Sections as the assembler sees them. Each library section carries a `section_info` with one frag
// chain for every subsection that was used, in ascending order. One chain is current at a time.

#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "assembler/fragments/frag.h"
#include "object-library/core/section.h"

namespace kel {

struct line_section_rows;

struct section_info {
  frag_chain* first_chain = nullptr;  // once the chains are joined, it holds all the frags
  fixup_list fixups;                  // empty until then
  qiv::qiv_section* section = nullptr;
  symbol* sym = nullptr;  // made by `section_symbol`
  line_section_rows* line_entries = nullptr;
  kel_value stab_string_size = 0;
  bool is_stab_section = false;
  bool no_contents = false;  // its bytes are only counted, as in ".bss"
};

// The library's own, like `absolute_section`.
extern qiv::qiv_section* const undefined_section;
extern qiv::qiv_section* const common_section;

// Opened at start-up. The last two only tell what kind of value a symbol has, and are not written.
inline constinit qiv::qiv_section* text_section = nullptr;
inline constinit qiv::qiv_section* data_section = nullptr;
inline constinit qiv::qiv_section* bss_section = nullptr;
inline constinit qiv::qiv_section* register_section = nullptr;
inline constinit qiv::qiv_section* expression_section = nullptr;

// Null for a section that the assembler has not opened.
inline section_info* section_info_of(const qiv::qiv_section* section) {
  return static_cast<section_info*>(section->client_data);
}

void subsegs_start();

// Finds the section, or makes it with a copy of the name. With `forced` it always makes one.
qiv::qiv_section* subseg_get_section(std::string_view name, bool forced = false);

// These make a subsection current. `subseg_select` skips the search if it is current already.
void subseg_set_rest(qiv::qiv_section* section, int32_t subsection);
void subseg_select(qiv::qiv_section* section, int32_t subsection);
qiv::qiv_section* subseg_open(std::string_view name, int32_t subsection);
qiv::qiv_section* subseg_force_new(std::string_view name, int32_t subsection);

// Changes the current section but not the current frag: for the writer, which adds no bytes.
void subseg_change(qiv::qiv_section* section, int32_t subsection);

// Returns, at the end of the scope, to the subsection that was current at its start.
class SavedSubsection {
 public:
  SavedSubsection() = default;
  ~SavedSubsection() { subseg_select(section_, subsection_); }

  SavedSubsection(const SavedSubsection&) = delete;
  SavedSubsection& operator=(const SavedSubsection&) = delete;

 private:
  qiv::qiv_section* section_ = current_section;
  int32_t subsection_ = current_subsection;
};

inline bool section_is_code(const qiv::qiv_section* section) {
  return section->flags.has(qiv::QIV_SECTION_CODE);
}

// Whether it takes memory but, like ".bss", has no bytes in the file.
inline bool section_is_zero_fill(const qiv::qiv_section* section) {
  return section->flags.has(qiv::QIV_SECTION_ALLOC) &&
         !section->flags.has(qiv::QIV_SECTION_LOAD | qiv::QIV_SECTION_HAS_CONTENTS);
}

inline bool section_holds_bytes(const qiv::qiv_section* section) {
  return section != absolute_section && !section_is_zero_fill(section);
}

// Whether bytes can have an address in it: it is not the absolute, undefined, register or
// expression section.
inline bool section_is_normal(const qiv::qiv_section* section) {
  return section != absolute_section && section != undefined_section &&
         section != register_section && section != expression_section;
}

// True when the section certainly holds bytes. Variable parts are not looked at.
bool section_is_nonempty(const qiv::qiv_section* section);

// Alignments are powers of two. The absolute section has none.
void section_raise_alignment(qiv::qiv_section* section, uint32_t power);
uint32_t section_alignment(const qiv::qiv_section* section);

// The first frag of the lowest subsection, or null. Once the chains are joined, the rest follow it.
frag* section_first_frag(const qiv::qiv_section* section);

// For the writer: sets the size, or reports that no section can be that large.
void section_set_size(qiv::qiv_section* section, uint64_t size);

// Raises the size of a section whose frags are final, by repeating its closing fill byte.
void section_pad_to(qiv::qiv_section* section, uint64_t size);

void subseg_print_statistics(std::FILE* stream);

}  // namespace kel
