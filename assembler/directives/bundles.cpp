// The alignment before an instruction or a locked sequence pads to the next bundle, but by less
// than the sequence's largest size: so it pads only if the sequence might cross the boundary.

#include "assembler/directives/bundles.h"

#include "assembler/directives/alignment.h"
#include "assembler/directives/operands.h"
#include "assembler/directives/statement_end.h"
#include "assembler/fragments/frag.h"
#include "assembler/fragments/subsection.h"
#include "assembler/target_hooks.h"

namespace kel {
namespace {

struct bundle_lock {
  frag* padding = nullptr;      // before the locked sequence; null when no lock is open
  frag_chain* chain = nullptr;  // null once the source has strayed from it
  uint32_t depth = 0;
};

constinit bundle_lock lock;

kel_value bundle_size() { return kel_value{1} << bundle_align_power; }

frag& start_bundle() {
  frag* padding = current_frag;
  frag_align_for_code(0, 0);
  while (padding->kind != frag_kind::align_code) padding = padding->next;
  kel_check(padding != current_frag);
  return *padding;
}

// The largest size that the bytes since `padding` can come to; 0 if they are in another subsection.
// A place where relaxation may insert bytes counts as the target bounds a variable part.
kel_value pending_bundle_size(const frag& padding) {
  kel_check(padding.kind == frag_kind::align_code);
  kel_value size = frag_current_offset() + current_frag->insertion_count * i386_insertion_max_var();
  for (const frag* fragment = padding.next; fragment != current_frag; fragment = fragment->next) {
    if (fragment == nullptr) return 0;
    size += fragment->fixed_size + fragment->insertion_count * i386_insertion_max_var();
    if (fragment->kind == frag_kind::machine) size += i386_frag_max_var(*fragment);
  }
  return size;
}

void finish_bundle(frag& padding, kel_value size) {
  if (size > 1) {
    padding.offset = bundle_align_power;
    padding.subtype = size - 1;
  }
  section_raise_alignment(current_section, bundle_align_power);
}

void assemble_in_locked_sequence(char* instruction) {
  md_assemble(instruction);
  if (const kel_value size = pending_bundle_size(*lock.padding); size > bundle_size()) {
    kel_error(".bundle_lock sequence at %u bytes, but .bundle_align_mode limit is %u bytes", size,
              bundle_size());
  }
}

void assemble_in_own_bundle(char* instruction) {
  frag& padding = start_bundle();
  md_assemble(instruction);
  const kel_value size = pending_bundle_size(padding);
  if (size > bundle_size()) {
    kel_error("single instruction is %u bytes long, but .bundle_align_mode limit is %u bytes", size,
              bundle_size());
  }
  finish_bundle(padding, size);
}

}  // namespace

void assemble_in_bundle(char* instruction) {
  if (lock.chain != nullptr && lock.chain != current_chain) {
    kel_error("cannot change section or subsection inside .bundle_lock");
    lock.chain = nullptr;
  }
  if (lock.chain != nullptr) {
    assemble_in_locked_sequence(instruction);
  } else if (current_section == absolute_section) {
    md_assemble(instruction);
  } else {
    assemble_in_own_bundle(instruction);
  }
}

void bundle_end_of_file_check() {
  if (lock.padding == nullptr) return;
  kel_error_where(lock.padding->where(), ".bundle_lock with no matching .bundle_unlock");
  lock = {};
}

void s_bundle_align_mode(int) {
  const kel_value power = parse_absolute_value();
  require_end_of_statement();
  if (power > alignment_limit()) {
    kel_fatal(".bundle_align_mode alignment too large (maximum %u)", alignment_limit());
  }
  if (lock.padding != nullptr) {
    kel_error("cannot change .bundle_align_mode inside .bundle_lock");
    return;
  }
  bundle_align_power = power;
}

void s_bundle_lock(int) {
  require_end_of_statement();
  if (bundle_align_power == 0) {
    kel_error(".bundle_lock is meaningless without .bundle_align_mode");
  } else if (lock.depth > 0) {
    ++lock.depth;
  } else if (current_section == absolute_section) {
    kel_error("space allocation too complex in absolute section");
  } else {
    lock = {.padding = &start_bundle(), .chain = current_chain, .depth = 1};
  }
}

void s_bundle_unlock(int) {
  require_end_of_statement();
  if (lock.padding == nullptr) {
    kel_error(".bundle_unlock without preceding .bundle_lock");
    return;
  }
  if (--lock.depth > 0) return;

  if (const kel_value size = pending_bundle_size(*lock.padding); size > bundle_size()) {
    kel_error(".bundle_lock sequence is %u bytes, but bundle size is only %u bytes", size,
              bundle_size());
  } else {
    finish_bundle(*lock.padding, size);
  }
  lock = {};
}

}  // namespace kel
