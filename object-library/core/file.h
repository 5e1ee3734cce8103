// The record of one open object file, archive or archive member. Its sections, symbols and format
// data come from its pool and go with it.

#pragma once

#include <memory>
#include <string>

#include "object-library/core/architecture.h"
#include "object-library/core/section.h"
#include "object-library/io/stream.h"
#include "utility-library/flag_set.h"
#include "utility-library/linked_range.h"

namespace qiv {

using qiv_file_flags = util::FlagSet<qiv_file>;

inline constexpr qiv_file_flags QIV_FILE_HAS_RELOCS{0x1};
inline constexpr qiv_file_flags QIV_FILE_EXECUTABLE{0x2};
inline constexpr qiv_file_flags QIV_FILE_HAS_LINE_NUMBERS{0x4};
inline constexpr qiv_file_flags QIV_FILE_HAS_DEBUG{0x8};
inline constexpr qiv_file_flags QIV_FILE_HAS_SYMBOLS{0x10};
inline constexpr qiv_file_flags QIV_FILE_HAS_LOCAL_SYMBOLS{0x20};
inline constexpr qiv_file_flags QIV_FILE_DYNAMIC{0x40};
inline constexpr qiv_file_flags QIV_FILE_WRITE_PROTECTED_TEXT{0x80};
inline constexpr qiv_file_flags QIV_FILE_DEMAND_PAGED{0x100};
inline constexpr qiv_file_flags QIV_FILE_TRADITIONAL_FORMAT{0x400};
inline constexpr qiv_file_flags QIV_FILE_IN_MEMORY{0x800};
inline constexpr qiv_file_flags QIV_FILE_DETERMINISTIC{0x2000};  // no times or owners are written
inline constexpr qiv_file_flags QIV_FILE_COMPRESS{0x4000};       // compress debug sections
inline constexpr qiv_file_flags QIV_FILE_DECOMPRESS{0x8000};
inline constexpr qiv_file_flags QIV_FILE_PLUGIN{0x10000};  // claimed by a compiler plug-in
inline constexpr qiv_file_flags QIV_FILE_COMPRESS_GABI{0x20000};
inline constexpr qiv_file_flags QIV_FILE_ARCHIVE_FULL_PATH{0x100000};

enum class qiv_direction : uint8_t { none, read, write, both };
enum class qiv_plugin_format : uint8_t { unknown, yes, no };

// The base of a format's own record for a file.
struct qiv_format_data {};

// What the core needs to know of an archive member; the archive code derives its record from it.
struct qiv_member_data {
  virtual ~qiv_member_data() = default;

  qiv_size parsed_size = 0;
  bool is_compressed = false;  // its header ends in "Z\n", and it may be larger than its archive
};

struct qiv_build_id {
  Bytes bytes;
};

struct qiv_file {
  std::string name;
  uint32_t id = 0;  // unique in the process
  const qiv_target* target = nullptr;
  const qiv_arch_info* arch = &qiv_default_arch;
  qiv_format format = qiv_format::unknown;
  qiv_direction direction = qiv_direction::none;
  qiv_file_flags flags;
  bool target_was_defaulted = false;  // recognition then tries every target
  bool output_started = false;

  // A member of an ordinary archive has no stream: it is read through its container's.
  std::unique_ptr<qiv_iovec> stream;
  qiv_file_offset position = 0;  // of the stream
  qiv_file_offset origin = 0;    // where the file's bytes start in its container
  std::optional<qiv_file_offset> cached_size;
  int64_t mtime = 0;
  bool mtime_known = false;

  qiv_hash_table section_table;
  qiv_section* first_section = nullptr;
  qiv_section* last_section = nullptr;
  uint32_t section_count = 0;
  qiv_vma start_address = 0;
  qiv_symbol** out_symbols = nullptr;
  uint32_t symbol_count = 0;  // of `out_symbols`; for an input, of its symbol table
  uint32_t dynamic_symbol_count = 0;
  const qiv_build_id* build_id = nullptr;

  // Archives and their members.
  std::unique_ptr<qiv_member_data> member_data;
  qiv_file_offset entry_origin = 0;  // where the member stands in the archive that lists it
  qiv_file* container = nullptr;
  qiv_file* next_member = nullptr;
  qiv_file* first_member = nullptr;
  qiv_file* nested_archives = nullptr;
  bool has_archive_map = false;
  bool thin_archive = false;  // its members lie in files of their own
  bool no_member_cache = false;

  // Linking.
  qiv_file* next_link_input = nullptr;
  qiv_link_hash_table* link_hash_table = nullptr;  // of a link's output
  bool linker_output = false;
  bool is_linker_input = false;
  bool no_export = false;
  qiv_plugin_format plugin_format = qiv_plugin_format::unknown;
  bool plugin_output = false;
  bool plugin_slim_object = false;  // it holds only a compiler's intermediate code

  qiv_format_data* format_data = nullptr;
  void* client_data = nullptr;
  util::OwnedPool pool;

  bool readable() const {
    return direction == qiv_direction::read || direction == qiv_direction::both;
  }
  bool writable() const {
    return direction == qiv_direction::write || direction == qiv_direction::both;
  }

  // Whether its bytes lie inside its container's.
  bool is_embedded_member() const { return container != nullptr && !container->thin_archive; }

  util::LinkedRange<qiv_section> sections() const { return util::linked(first_section); }

  qiv_symbol_table output_symbols() const {
    return {out_symbols, out_symbols != nullptr ? symbol_count : 0};
  }
};

// Gives the file a new, empty table of sections.
bool _qiv_init_section_table(qiv_file& file);

// A record without a stream, a name or a target. `_qiv_delete_file` is its end.
qiv_file* _qiv_new_file();
qiv_file* _qiv_new_file_contained_in(qiv_file& container);
void _qiv_delete_file(qiv_file* file);

// Releases the pool, with the sections and all else in it, while the file stays open.
bool _qiv_free_cached_info(qiv_file& file);

inline void qiv_set_filename(qiv_file& file, std::string_view name) { file.name = name; }

}  // namespace qiv
