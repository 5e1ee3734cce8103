// The formats that the library carries, found by name or by configuration triplet.

#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "object-library/core/types.h"
#include "utility-library/function_ref.h"

namespace qiv {

// Without a name, the environment variable ZEMTARGET decides, and failing that the default.
using qiv_target_name = std::optional<std::string_view>;

// In the order that recognition tries them.
std::span<const qiv_target* const> qiv_target_vectors();
// The same, and those that recognition alone reaches.
std::span<const qiv_target* const> qiv_recognised_vectors();
std::vector<std::string_view> qiv_target_list();
const qiv_target* qiv_iterate_over_targets(util::FunctionRef<bool(const qiv_target&)> accept);

const qiv_target* qiv_default_vector();
bool qiv_set_default_target(std::string_view name);

const qiv_target* qiv_find_target_by_name(std::string_view name);

// Also understands "default". A file that is given receives the target.
const qiv_target* qiv_find_target(qiv_target_name name, qiv_file* file = nullptr);

struct qiv_target_info {
  const qiv_target* target;
  bool big_endian;
  char leading_char;
  std::string_view architecture_name;  // empty when the target's name holds none
};

std::optional<qiv_target_info> qiv_get_target_info(qiv_target_name name, qiv_file* file = nullptr);

}  // namespace qiv
