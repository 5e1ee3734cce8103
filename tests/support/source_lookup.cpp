/*
 * Keeps an open object together with its symbol table, so that each lookup can pass both to the
 * target's line finder.
 */
#include "tests/support/source_lookup.h"

namespace tests {

SourceLookup::SourceLookup(qiv::OwnedFile file)
    : file_(std::move(file)), symbols_(qiv::qiv_read_symbols(*file_).value()) {}

std::string SourceLookup::at(uint32_t offset, std::string_view section) {
  const qiv::qiv_target& target = *file_->target;
  std::string text = describe_position(
      target._find_nearest_line(*file_, symbols_, section_named(*file_, section), offset));
  // This call takes just the file, so it depends on the lookup above having come first. Each
  // answer is one caller further out: "inner a.c:3 < outer a.c:9".
  while (const auto caller = target._find_inliner_info(*file_))
    text += " < " + describe_position(caller);
  return text;
}

std::string describe_position(const std::optional<qiv::qiv_source_position>& position) {
  if (!position) return "none";
  const auto shown = [](std::string_view name) { return name.empty() ? "??" : name; };
  return util::format("%s %s:%u", shown(position->function_name), shown(position->file_name),
                      position->line);
}

}  // namespace tests
