#include "assembler/fragments/fixup.h"

#include <algorithm>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include "assembler/fragments/subsection.h"
#include "assembler/notes.h"
#include "assembler/output_file.h"
#include "object-library/core/file.h"

namespace kel {
namespace {

constinit uint32_t fixup_count = 0;

// The names of the files that fixups were made in: number n is `names[n - 1]`, and number 0 is no
// name. A name is found by its pointer, since the input keeps each copy that it hands out to the
// end of the run. Most fixups in a row come from one file, the last one numbered.
struct file_numbers {
  std::vector<const char*> names;
  const char* last = nullptr;
  uint32_t last_number = 0;
};
constinit file_numbers file_numbering;

// Out of line, so that a fixup made in the same file as the last one costs no call.
[[gnu::noinline]] uint32_t number_file(const char* name) {
  static std::unordered_map<const char*, uint32_t> numbers;
  if (name == nullptr) return 0;
  std::vector<const char*>& names = file_numbering.names;
  const auto [entry, added] = numbers.try_emplace(name, static_cast<uint32_t>(names.size() + 1));
  if (added) names.push_back(name);
  return entry->second;
}

enum class queue_end { back, front };

fixup_list& current_fixups() {
  return frags_joined ? section_info_of(current_section)->fixups : current_chain->fixups;
}

void enqueue(fixup& fix, queue_end end) {
  fixup_list& list = current_fixups();
  if (end == queue_end::back) {
    (list.last != nullptr ? list.last->next : list.first) = &fix;
    list.last = &fix;
  } else {
    fix.next = list.first;
    list.first = &fix;
    if (list.last == nullptr) list.last = &fix;
  }
}

// A fixup is made for nearly every reference and lasts to the end of the run, so records are cut
// from blocks of the notes: one allocation serves many fixups. A block takes what is left of the
// notes' chunk, up to a limit, so that it leaves no more unused than single records would.
constexpr size_t most_fixups_in_a_block = 64;

struct fixup_room {
  fixup* next = nullptr;
  fixup* end = nullptr;
};
constinit fixup_room spare_fixups;

[[gnu::noinline]] void take_fixup_block() {
  const size_t count = std::clamp<size_t>(util::object_stack_room(notes_stack) / sizeof(fixup), 1,
                                          most_fixups_in_a_block);
  auto* block =
      reinterpret_cast<fixup*>(util::object_stack_alloc(notes_stack, count * sizeof(fixup)));
  spare_fixups = {block, block + count};
}

void* next_fixup_room() {
  if (spare_fixups.next == spare_fixups.end) [[unlikely]]
    take_fixup_block();
  return spare_fixups.next++;
}

void check_field_size(size_t size) {
  if (size > std::numeric_limits<decltype(fixup::size)>::max()) {
    kel_error("field fx_size too small to hold %lu", size);
    kel_internal_error();
  }
}

// The record is written once, in its lasting place, and queued. The field's size was checked.
[[gnu::always_inline]] inline fixup& fix_new_internal(const fixup_request& request, queue_end end) {
  ++fixup_count;
  const source_position position = kel_where();
  fixup& fix = *new (next_fixup_room())
                   fixup{.where = frag_position::of_byte(*request.fragment, request.where),
                         .offset = request.offset,
                         .add_symbol = request.add_symbol,
                         .subtract_symbol = request.subtract_symbol,
                         .code = request.code,
                         .size = static_cast<uint8_t>(request.size),
                         .pc_relative = request.pc_relative};
  fix.set_position(position);
  enqueue(fix, end);
  return fix;
}

}  // namespace

source_position fixup::position() const {
  return {file_number == 0 ? nullptr : file_numbering.names[file_number - 1], line};
}

void fixup::set_position(source_position where) {
  if (where.file != file_numbering.last) {
    file_numbering.last_number = number_file(where.file);
    file_numbering.last = where.file;
  }
  file_number = file_numbering.last_number;
  line = where.line;
}

fixup& fixup_new(const fixup_request& request) {
  check_field_size(request.size);
  return fix_new_internal(request, queue_end::back);
}

fixup& fixup_new_symbol(frag* fragment, kel_value where, size_t size, symbol* add_symbol,
                        kel_value offset, bool pc_relative, qiv::qiv_reloc_code code) {
  check_field_size(size);
  return fix_new_internal({fragment, where, size, pc_relative, code, add_symbol, nullptr, offset},
                          queue_end::back);
}

fixup& fixup_new_at_start(frag* fragment, size_t size, symbol* add_symbol, kel_value offset,
                          bool pc_relative, qiv::qiv_reloc_code code) {
  check_field_size(size);
  return fix_new_internal({fragment, 0, size, pc_relative, code, add_symbol, nullptr, offset},
                          queue_end::front);
}

void fixup_list_splice(fixup_list& to, fixup_list& from) {
  if (from.first == nullptr) return;
  (to.last != nullptr ? to.last->next : to.first) = from.first;
  to.last = from.last;
  from = {};
}

void fixup_print_stats(std::FILE* stream) { util::print(stream, "fixups: %d\n", fixup_count); }

}  // namespace kel
