// A fixup asks for a field in a frag's fixed part to be patched with `add_symbol` -
// `subtract_symbol` + `offset` once those are known. What the writer cannot work out at the end of
// assembly becomes a relocation.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "assembler/fragments/frag.h"
#include "assembler/fragments/frag_position.h"
#include "object-library/core/relocation_codes.h"

namespace kel {

struct fixup {
  fixup* next = nullptr;
  // Of the field. The number behind it lies in its padding, so that a fixup takes no more room than
  // a frag and an offset would.
  [[no_unique_address]] frag_position where;
  kel_value offset = 0;
  symbol* add_symbol = nullptr;
  symbol* subtract_symbol = nullptr;
  kel_value add_number = 0;  // the target's, kept for the relocation
  uint32_t line = 0;
  uint32_t file_number = 0;  // see `position`
  qiv::qiv_reloc_code code = qiv::QIV_RELOC_NONE;
  uint8_t size = 0;
  bool pc_relative : 1 = false;  // counted from the end of the field
  bool done : 1 = false;         // needs no relocation
  bool no_overflow_check : 1 = false;
  bool is_signed : 1 = false;
  bool target_bit : 1 = false;
  bool second_target_bit : 1 = false;

  // Where the fixup was made, for its messages. A run has few file names and many fixups, so a
  // fixup keeps the number of its file's name, which takes half the room of a pointer.
  source_position position() const;
  void set_position(source_position where);

  // Provisional until relaxation has ended. The field lies behind the bytes of a place at its
  // instruction's start.
  kel_value address() const { return where.address(); }
  // Once the places are expanded.
  uint8_t* field() const { return where.byte(); }
};

// What a fixup is made of, besides its place in the source.
struct fixup_request {
  frag* fragment;
  kel_value where;
  size_t size;
  bool pc_relative;
  qiv::qiv_reloc_code code;
  symbol* add_symbol = nullptr;
  symbol* subtract_symbol = nullptr;
  kel_value offset = 0;
};

// Each of these queues a fixup for the current subsection.
fixup& fixup_new(const fixup_request& request);
fixup& fixup_new_symbol(frag* fragment, kel_value where, size_t size, symbol* add_symbol,
                        kel_value offset, bool pc_relative, qiv::qiv_reloc_code code);

// For the frag's first bytes. It goes to the front of the queue.
fixup& fixup_new_at_start(frag* fragment, size_t size, symbol* add_symbol, kel_value offset,
                          bool pc_relative, qiv::qiv_reloc_code code);

// Moves the fixups of `from` to the end of `to`.
void fixup_list_splice(fixup_list& to, fixup_list& from);

void fixup_print_stats(std::FILE* stream);

}  // namespace kel
