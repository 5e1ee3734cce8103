// Gives a file its format: an input by asking the targets which of them knows it, an output by
// being told.

#pragma once

#include <string_view>
#include <vector>

#include "object-library/core/types.h"

namespace qiv {

// On success the file has the target that knows it; on failure it is as it was.
bool qiv_check_format(qiv_file& file, qiv_format format);

// The same. When several targets fit equally well, `candidates` receives their names.
bool qiv_check_format_matches(qiv_file& file, qiv_format format,
                              std::vector<std::string_view>* candidates);

// The same, trying the given targets in place of the library's.
bool _qiv_check_format_among(std::span<const qiv_target* const> targets, qiv_file& file,
                             qiv_format format, std::vector<std::string_view>* candidates);

bool qiv_set_format(qiv_file& file, qiv_format format);

std::string_view qiv_format_string(qiv_format format);

}  // namespace qiv
