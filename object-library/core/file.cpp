// Making and deleting the record of a file.

#include "object-library/core/file.h"

#include <cerrno>

namespace qiv {
namespace {

uint32_t next_file_id = 0;

}  // namespace

bool _qiv_init_section_table(qiv_file& file) {
  constexpr uint32_t first_bucket_count = 13;
  return qiv_hash_table_init_n(file.section_table, qiv_hash_newfunc<qiv_section>,
                               first_bucket_count);
}

qiv_file* _qiv_new_file() {
  std::unique_ptr<qiv_file> file{new (std::nothrow) qiv_file};
  if (file == nullptr) return fail(qiv_error::no_memory);
  file->id = next_file_id++;
  file->pool = util::object_pool_create();
  if (file->pool == nullptr || !_qiv_init_section_table(*file)) return fail(qiv_error::no_memory);
  return file.release();
}

qiv_file* _qiv_new_file_contained_in(qiv_file& container) {
  qiv_file* file = _qiv_new_file();
  if (file == nullptr) return nullptr;
  file->target = container.target;
  file->container = &container;
  file->direction = qiv_direction::read;
  file->target_was_defaulted = container.target_was_defaulted;
  file->plugin_output = container.plugin_output;
  return file;
}

// The caller may still have to report why the file is given up.
void _qiv_delete_file(qiv_file* file) {
  const int error_number = errno;
  delete file;
  errno = error_number;
}

bool _qiv_free_cached_info(qiv_file& file) {
  file.pool.reset();
  qiv_section_list_clear(file);
  qiv_hash_table_free(file.section_table);
  file.out_symbols = nullptr;
  file.symbol_count = file.dynamic_symbol_count = 0;
  file.build_id = nullptr;
  file.format_data = nullptr;
  file.client_data = nullptr;
  return true;
}

}  // namespace qiv
