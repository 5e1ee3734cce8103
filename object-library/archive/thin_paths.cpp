/*
 * Converts member paths between the form a thin archive stores and the form that can be opened.
 * For opening, the archive's directory is put in front, and absolute paths pass unchanged. For
 * storing, both paths are first reduced to their names from the root; the directories they share
 * are dropped, and "../" climbs out of the rest.
 */
#include "object-library/archive/thin_paths.h"

#include <algorithm>
#include <vector>

#include "utility-library/file_names.h"
#include "utility-library/strings.h"

namespace qiv {
namespace {

// The names that lead from the root to the file. A file that does not exist yet has no canonical
// path, and is traced by its names alone.
std::vector<std::string> components_from_root(std::string_view path) {
  std::string whole = util::canonical_path(path);
  if (!util::is_absolute_path(whole)) {
    whole = util::string_concat({util::current_directory().value_or(""), "/", whole});
  }
  std::vector<std::string> components;
  for (auto start = whole.begin(); start != whole.end();) {
    const auto end = std::find_if(start, whole.end(), util::is_directory_separator);
    std::string name(start, end);
    if (name == "..") {
      // At the root there is nothing to remove, and ".." stays there.
      if (!components.empty()) components.pop_back();
    } else if (!name.empty() && name != ".") {
      components.push_back(std::move(name));
    }
    start = end == whole.end() ? end : end + 1;
  }
  return components;
}

}  // namespace

std::string archive_append_relative_path(std::string_view member_path,
                                         std::string_view archive_path) {
  if (util::is_absolute_path(member_path)) return std::string{member_path};
  // "lib/x.a" leaves "lib/" with its separator, and "x.a" leaves nothing.
  archive_path.remove_suffix(util::base_name(archive_path).size());
  return util::string_concat({archive_path, member_path});
}

std::string archive_adjust_relative_path(std::string_view member_path,
                                         std::string_view archive_path) {
  const std::vector<std::string> member = components_from_root(member_path);
  const std::vector<std::string> archive = components_from_root(archive_path);
  size_t shared = 0;
  // The last names are files and never count as shared. For /a/b/c.o and /a/x/l.a only "a" is
  // shared, which gives "../b/c.o".
  while (shared + 1 < std::min(member.size(), archive.size()) &&
         member[shared] == archive[shared]) {
    ++shared;
  }
  std::string path;
  for (size_t i = shared + 1; i < archive.size(); ++i) path += "../";
  for (size_t i = shared; i < member.size(); ++i) path.append(i > shared ? "/" : "") += member[i];
  return path;
}

}  // namespace qiv
