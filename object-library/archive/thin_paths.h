// A thin archive names its members by paths that are relative to its own directory. These paths
// choose files on disk, so they are compared exactly.

#pragma once

#include <string>
#include <string_view>

namespace qiv {

// From the path that an archive holds to one that can be opened.
std::string archive_append_relative_path(std::string_view member_path,
                                         std::string_view archive_path);

// The other way.
std::string archive_adjust_relative_path(std::string_view member_path,
                                         std::string_view archive_path);

}  // namespace qiv
