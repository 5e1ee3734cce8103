// Sections. A file's sections are the entries of its hash table, by name, and form a list in the
// order they were made. Four standard sections belong to no file and are told by their address.
// Once contents have been written to a file, no section of it can be made or sized.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "object-library/core/hash_table.h"
#include "object-library/core/memory.h"
#include "utility-library/flag_set.h"
#include "utility-library/function_ref.h"

namespace qiv {

using qiv_section_flags = util::FlagSet<qiv_section>;

inline constexpr qiv_section_flags QIV_SECTION_ALLOC{0x1};  // takes memory at run time
inline constexpr qiv_section_flags QIV_SECTION_LOAD{0x2};
inline constexpr qiv_section_flags QIV_SECTION_RELOC{0x4};
inline constexpr qiv_section_flags QIV_SECTION_READONLY{0x8};
inline constexpr qiv_section_flags QIV_SECTION_CODE{0x10};
inline constexpr qiv_section_flags QIV_SECTION_DATA{0x20};
inline constexpr qiv_section_flags QIV_SECTION_ROM{0x40};
inline constexpr qiv_section_flags QIV_SECTION_CONSTRUCTOR{0x80};  // always reads as zeros
inline constexpr qiv_section_flags QIV_SECTION_HAS_CONTENTS{0x100};
inline constexpr qiv_section_flags QIV_SECTION_NEVER_LOAD{0x200};
inline constexpr qiv_section_flags QIV_SECTION_THREAD_LOCAL{0x400};
inline constexpr qiv_section_flags QIV_SECTION_IS_COMMON{0x1000};
inline constexpr qiv_section_flags QIV_SECTION_DEBUGGING{0x2000};
inline constexpr qiv_section_flags QIV_SECTION_IN_MEMORY{0x4000};  // `contents` holds the bytes
inline constexpr qiv_section_flags QIV_SECTION_EXCLUDE{0x8000};    // left out of a link
inline constexpr qiv_section_flags QIV_SECTION_LINK_ONCE{0x20000};
inline constexpr qiv_section_flags QIV_SECTION_LINKER_CREATED{0x100000};
inline constexpr qiv_section_flags QIV_SECTION_KEEP{0x200000};  // survives garbage collection
inline constexpr qiv_section_flags QIV_SECTION_SMALL_DATA{0x400000};
inline constexpr qiv_section_flags QIV_SECTION_MERGE{0x800000};
inline constexpr qiv_section_flags QIV_SECTION_STRINGS{0x1000000};
inline constexpr qiv_section_flags QIV_SECTION_GROUP{0x2000000};
inline constexpr qiv_section_flags QIV_SECTION_COFF_SHARED_LIBRARY{0x4000000};
inline constexpr qiv_section_flags QIV_SECTION_COFF_SHARED{0x8000000};
inline constexpr qiv_section_flags QIV_SECTION_COFF_NOREAD{0x40000000};

// A two-bit field: what a linker demands of the duplicates of a link-once section.
inline constexpr qiv_section_flags QIV_SECTION_LINK_DUPLICATES{0xc0000};
inline constexpr qiv_section_flags QIV_SECTION_LINK_DUPLICATES_DISCARD{0x0};
inline constexpr qiv_section_flags QIV_SECTION_LINK_DUPLICATES_ONE_ONLY{0x40000};
inline constexpr qiv_section_flags QIV_SECTION_LINK_DUPLICATES_SAME_SIZE{0x80000};
inline constexpr qiv_section_flags QIV_SECTION_LINK_DUPLICATES_SAME_CONTENTS{0xc0000};

enum class qiv_compress_status : uint8_t {
  none,        // the file holds the contents as they are
  in_memory,   // `contents` holds them, after compressing or expanding
  compressed,  // the file holds `compressed_size` bytes that expand to `size`
};

// What a linker knows of the meaning of a section's contents.
enum class qiv_section_information : uint8_t { none = 0, stabs = 1, merge = 2, just_symbols = 4 };

// The base of a format's own record for a section.
struct qiv_section_format_data {
  // The link-once group that the section belongs to; messages show it beside the name.
  std::optional<std::string_view> group_name;
};

struct qiv_section : qiv_hash_entry {
  std::string_view name;  // not copied: it must live as long as the file
  uint32_t id = 0;        // unique in the process
  uint32_t index = 0;     // its place in the list when it was made
  qiv_section* next = nullptr;
  qiv_section* prev = nullptr;
  qiv_file* owner = nullptr;
  qiv_section_flags flags;
  qiv_compress_status compress_status = qiv_compress_status::none;
  bool vma_fixed = false;  // layout must not move it
  bool lma_fixed = false;

  qiv_vma vma = 0;
  qiv_vma lma = 0;
  qiv_size size = 0;
  qiv_size raw_size = 0;  // the size in the input file, when that differs; else 0
  qiv_size compressed_size = 0;
  qiv_size entry_size = 0;
  uint32_t alignment_power = 0;
  int32_t target_index = 0;  // the format's own number for it

  MutableBytes contents;  // when they are held in memory; not owned
  qiv_file_offset contents_pos = 0;

  qiv_reloc* in_relocs = nullptr;    // those read from the file
  qiv_reloc** out_relocs = nullptr;  // those to be written
  uint32_t reloc_count = 0;
  uint32_t line_count = 0;
  qiv_file_offset relocs_pos = 0;

  qiv_line_entry* line_numbers = nullptr;
  qiv_file_offset lines_pos = 0;
  qiv_file_offset moving_lines_pos = 0;  // advances while they are written

  qiv_symbol* symbol = nullptr;
  qiv_symbol** symbol_ptr = nullptr;  // points at `symbol`, for relocations against the section
  qiv_section_format_data* format_data = nullptr;
  void* client_data = nullptr;

  // The linker's.
  qiv_section* output_section = nullptr;
  qiv_vma output_offset = 0;
  qiv_section_information information_kind = qiv_section_information::none;
  bool has_input = false;
  bool linker_mark = false;  // it stands in a link order
  bool gc_kept = false;
  qiv_section* kept_section = nullptr;  // for a discarded duplicate, the one that stays
  link_order* map_head = nullptr;
  link_order* map_tail = nullptr;
};

extern qiv_section qiv_common_section;     // "*COM*"
extern qiv_section qiv_undefined_section;  // "*UND*"
extern qiv_section qiv_absolute_section;   // "*ABS*"
extern qiv_section qiv_indirect_section;   // "*IND*"

inline bool qiv_is_common(const qiv_section* section) {
  return section != nullptr && section->flags.has(QIV_SECTION_IS_COMMON);
}
inline bool qiv_is_undefined(const qiv_section* section) {
  return section == &qiv_undefined_section;
}
inline bool qiv_is_absolute(const qiv_section* section) { return section == &qiv_absolute_section; }
inline bool qiv_is_indirect(const qiv_section* section) { return section == &qiv_indirect_section; }
inline bool qiv_is_standard_section(const qiv_section* section) {
  return section == &qiv_common_section || qiv_is_undefined(section) || qiv_is_absolute(section) ||
         qiv_is_indirect(section);
}

// The section of that name, made if need be. The standard names give the standard sections.
qiv_section* qiv_make_section_old_way(qiv_file& file, std::string_view name);

// A new section. When the name is taken the result is null, and no error is set.
qiv_section* qiv_make_section_with_flags(qiv_file& file, std::string_view name,
                                         qiv_section_flags flags);
qiv_section* qiv_make_section(qiv_file& file, std::string_view name);

// A new section even when the name is taken.
qiv_section* qiv_make_section_anyway_with_flags(qiv_file& file, std::string_view name,
                                                qiv_section_flags flags);
qiv_section* qiv_make_section_anyway(qiv_file& file, std::string_view name);

using qiv_section_test = util::FunctionRef<bool(qiv_section&)>;

qiv_section* qiv_get_section_by_name(qiv_file& file, std::string_view name);
qiv_section* qiv_get_section_by_name_if(qiv_file& file, std::string_view name,
                                        qiv_section_test test);
qiv_section* qiv_get_linker_section(qiv_file& file, std::string_view name);
qiv_section* qiv_sections_find_if(qiv_file& file, qiv_section_test test);
void qiv_map_over_sections(qiv_file& file, util::FunctionRef<void(qiv_section&)> visit);

// The next section of the same name in its file, and then in the link inputs that follow `input`.
qiv_section* qiv_get_next_section_by_name(qiv_file* input, const qiv_section& section);

// The first free name of the form "stem.N", counting from `*counter`, which is left one past N.
std::string qiv_get_unique_section_name(qiv_file& file, std::string_view stem,
                                        uint32_t* counter = nullptr);

inline void qiv_set_section_flags(qiv_section& section, qiv_section_flags flags) {
  section.flags = flags;
}
void qiv_rename_section(qiv_section& section, std::string_view name);
bool qiv_set_section_size(qiv_section& section, qiv_size size);

// Takes a section out of its file's list and count. It keeps its own links and its name's entry.
void qiv_section_list_remove(qiv_section& section);
void qiv_section_list_clear(qiv_file& file);

// How many bytes of the section can be read: an input's raw size, if it has one.
qiv_size qiv_section_limit(const qiv_file& file, const qiv_section& section);

[[nodiscard]] bool qiv_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                            qiv_file_offset offset = 0);
[[nodiscard]] bool qiv_get_section_contents(qiv_file& file, qiv_section& section,
                                            MutableBytes buffer, qiv_file_offset offset = 0);

// All of the contents, expanded if they are stored compressed.
std::optional<qiv_buffer> qiv_malloc_and_get_section(qiv_file& file, qiv_section& section);

// Slots for formats that need nothing of their own.
bool _qiv_generic_new_section_hook(qiv_file& file, qiv_section& section);
bool _qiv_generic_get_section_contents(qiv_file& file, qiv_section& section, MutableBytes buffer,
                                       qiv_file_offset offset);
bool _qiv_generic_get_section_contents_in_window(qiv_file& file, qiv_section& section,
                                                 MutableBytes window, qiv_file_offset offset);
bool _qiv_generic_set_section_contents(qiv_file& file, qiv_section& section, Bytes bytes,
                                       qiv_file_offset offset);

// The id that the next section gets. Recognition takes back the ids of a failed attempt.
extern uint32_t _qiv_next_section_id;

}  // namespace qiv
