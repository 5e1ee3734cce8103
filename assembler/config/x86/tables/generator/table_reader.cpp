// A line is expanded one family at a time: the first <reference> in it chooses the family, a copy
// of the line is filled in for each member, and the copies are expanded in turn.

#include "assembler/config/x86/tables/generator/table_reader.h"

#include <fstream>
#include <optional>

#include "assembler/config/x86/tables/generator/text.h"

namespace kel::x86::generator {
namespace {

using columns = std::vector<std::string>;

constexpr size_t column_count = 5;

// What stands between angle brackets: "family", "family.field" or a list with commas.
struct reference {
  // Position of the opening bracket. The text excludes both brackets, so length() adds 2 to cover
  // the whole reference when it is replaced.
  size_t position = 0;
  std::string text;

  size_t length() const { return text.size() + 2; }
  bool is_list() const { return text.find(',') != std::string::npos; }
  // The lists of a line advance together, as one family without a name.
  std::string family_name() const { return is_list() ? "" : text.substr(0, text.find('.')); }
  // Without a dot, find gives npos, and npos + 1 wraps to 0. So <reg> means the field reg of the
  // family reg, which is its first field and holds the member's name.
  std::string field_name() const { return text.substr(text.find('.') + 1); }
};

std::optional<reference> find_reference(const std::string& text, size_t from = 0) {
  const size_t open = text.find('<', from);
  if (open == std::string::npos) return std::nullopt;
  return reference{open, text.substr(open + 1, text.find('>', open) - open - 1)};
}

// A dash stands for nothing.
columns split_values(std::string_view text, std::string_view separator) {
  columns values = split(text, separator);
  std::replace(values.begin(), values.end(), std::string{"-"}, std::string{});
  return values;
}

// Lines must arrive in file order. A table line is expanded as soon as it is read, so it sees only
// the families and members that stand above it.
class TableReader {
 public:
  explicit TableReader(const std::map<std::string, family>& known) : file_{known, {}} {}

  void read_line(std::string place, const std::string& text) {
    place_ = std::move(place);
    // Columns are parted by two blanks or more, so a single blank may stand inside one. Since
    // split drops empty pieces, a dash is what keeps the place of an empty column.
    columns values = split_values(text.substr(0, text.find('#')), "  ");
    if (values.empty()) return;
    if (text.starts_with(' ')) {
      add_members(values);
    } else if (remove_prefix(values[0], "family ")) {
      // The map never moves its elements, so the pointer stays good while other families are
      // added. A family named again replaces the earlier one, a known one included.
      open_family_ = &(file_.families[values[0]] = {values, {}});
    } else {
      if (values.size() > column_count) fail(place_, "too many columns at", values.back());
      open_family_ = nullptr;
      // Columns left out at the end become empty, so expand can index all five.
      values.resize(column_count);
      expand(values);
    }
  }

  table_file take() { return std::move(file_); }

 private:
  void add_members(columns values) {
    if (open_family_ == nullptr) fail(place_, "no family for the member", values[0]);
    if (values.size() > open_family_->fields.size()) fail(place_, "too many values for", values[0]);
    values.resize(open_family_->fields.size());
    // A member line "a,b  1" adds two members, a and b, which both have the value 1.
    for (const std::string& name : split(std::string{values[0]}, ",")) {
      values[0] = name;
      open_family_->members.push_back(values);
    }
  }

  // The value of the reference for each member of its family.
  columns values_of(const reference& wanted) const {
    if (wanted.is_list()) return split_values(wanted.text, ",");
    const auto found = file_.families.find(wanted.family_name());
    if (found == file_.families.end()) fail(place_, "unknown family", wanted.text);
    const columns& fields = found->second.fields;
    const auto field = std::find(fields.begin(), fields.end(), wanted.field_name());
    if (field == fields.end()) fail(place_, "unknown field", wanted.text);
    columns values;
    for (const columns& member : found->second.members) {
      values.push_back(member[field - fields.begin()]);
    }
    return values;
  }

  // Fills in the references to one family only; those to others wait for a later round of expand.
  void fill_in(std::string& text, const std::string& family_name, size_t member,
               size_t member_count) const {
    size_t from = 0;
    while (const std::optional<reference> found = find_reference(text, from)) {
      from = found->position + found->length();
      if (found->family_name() != family_name) continue;
      const columns values = values_of(*found);
      // Lists share the empty family name, so <a,b> beside <1,2,3> ends here: 2 values against 3.
      if (values.size() != member_count) fail(place_, "list of another length", found->text);
      text.replace(found->position, found->length(), values[member]);
      // Goes on at the start of the inserted value, because the value may itself hold a reference
      // and its length differs from what it replaced.
      from = found->position;
    }
  }

  // Recurses until no reference is left. With a family of 3 members and then one of 2, a line
  // gives 3 * 2 = 6 lines, the first family changing slowest. A family without members gives none.
  void expand(const columns& line) {
    for (const std::string& column : line) {
      const std::optional<reference> first = find_reference(column);
      if (!first) continue;
      const size_t member_count = values_of(*first).size();
      for (size_t member = 0; member < member_count; ++member) {
        columns copy = line;
        for (std::string& text : copy) fill_in(text, first->family_name(), member, member_count);
        expand(copy);
      }
      return;
    }
    file_.lines.push_back({place_, line[0], line[1], line[2], line[3], line[4]});
  }

  table_file file_;
  // Null until a family line, and again after a table line. Blank and comment lines leave the
  // family open.
  family* open_family_ = nullptr;
  std::string place_;
};

}  // namespace

table_file read_table_file(const std::string& path, const std::map<std::string, family>& known) {
  std::ifstream in{path};
  if (!in) fail(path, "cannot read", path);
  TableReader reader{known};
  int number = 0;
  for (std::string text; std::getline(in, text);) {
    reader.read_line(path + ":" + std::to_string(++number), text);
  }
  return reader.take();
}

}  // namespace kel::x86::generator
