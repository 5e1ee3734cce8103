// The text has no end of its own, and is scanned for dashes.

#include "object-library/formats/coff/link/directives.h"

#include "object-library/core/file_settings.h"
#include "object-library/formats/coff/private_data.h"

namespace qiv {
namespace {

using namespace std::string_view_literals;

class Directives {
 public:
  explicit Directives(std::string_view text) : rest_(text) {}

  void obey(qiv_file& input, pe_optional_header& header) {
    while (!rest_.empty()) {
      if (accept("-attr")) {
        set_attributes(input);
      } else if (accept("-heap")) {
        set_sizes(header.heap_reserve, header.heap_commit);
      } else if (accept("-stack")) {
        set_sizes(header.stack_reserve, header.stack_commit);
      } else if (!accept("-aligncomm:")) {
        take(1);
      }
    }
  }

 private:
  std::string_view take(size_t count) {
    const std::string_view taken = rest_.substr(0, count);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  bool accept(std::string_view text) {
    return rest_.starts_with(text) && !take(text.size()).empty();
  }

  std::string_view word() {
    take(rest_.find_first_not_of(' '));
    const std::string_view found = take(rest_.find_first_of(" \0"sv));
    take(1);
    return found;
  }

  void set_attributes(qiv_file& input) {
    qiv_section* section = qiv_get_section_by_name(input, word());
    std::string_view letters = word();
    letters = letters.substr(0, letters.find_first_not_of("WRSX"));
    if (section == nullptr) return;
    if (letters.find('X') != std::string_view::npos) section->flags.set(QIV_SECTION_CODE);
    if (letters.find('W') == std::string_view::npos) section->flags.set(QIV_SECTION_READONLY);
  }

  void set_size(qiv_size& size) {
    const qiv_scanned_vma number = qiv_scan_vma(rest_, 0);
    if (!take(number.length).empty()) size = number.value;
  }

  void set_sizes(qiv_size& reserve, qiv_size& commit) {
    set_size(reserve);
    if (accept(",")) set_size(commit);
  }

  std::string_view rest_;
};

}  // namespace

bool coff_link_obey_directives(qiv_file& input, qiv_file& output) {
  qiv_section* section = qiv_get_section_by_name(input, ".drectve");
  if (section == nullptr || !section->flags.has(QIV_SECTION_HAS_CONTENTS) ||
      !coff_data(output).is_pe) {
    return true;
  }
  const std::optional<qiv_buffer> text = qiv_malloc_and_get_section(input, *section);
  if (text) Directives{util::as_text(*text)}.obey(input, pe_data(output).optional_header);
  return text.has_value();
}

}  // namespace qiv
