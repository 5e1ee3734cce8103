// One walk over the symbols keeps the nearest line and the nearest function at or below the offset.
// The start of another source or object file between them and the offset cancels them.

#include "object-library/formats/aout/source_lookup.h"

#include "object-library/formats/aout/private_data.h"

namespace qiv {
namespace {

uint8_t type_of(const qiv_symbol& symbol) {
  const aout_symbol* own = aout_symbol_of(symbol);
  return own != nullptr ? own->type : uint8_t{N_UNDF};
}

bool is_object_name(std::string_view name) { return name.size() > 2 && name.ends_with(".o"); }

// A drive prefix is enough, so "c:main.c" gets no directory put before it.
bool is_absolute_path(std::string_view name) {
  return name.starts_with('/') || name.starts_with('\\') || (name.size() > 1 && name[1] == ':');
}

struct source_file {
  std::string_view directory;
  std::optional<std::string_view> name;
};

class StabWalk {
 public:
  StabWalk(qiv_vma offset, bool in_text) : offset_(offset), in_text_(in_text) {}

  void run(qiv_symbol_table symbols) {
    for (size_t i = 0; i < symbols.size() && symbols[i] != nullptr; ++i) {
      if (!visit(*symbols[i])) return;
      const qiv_symbol* next = i + 1 < symbols.size() ? symbols[i + 1] : nullptr;
      if (type_of(*symbols[i]) != N_SO || next == nullptr || type_of(*next) != N_SO) continue;

      // Two in a row are a directory and a file.
      main_file_ = {symbols[i++]->name, next->name};
      current_name_ = next->name;
      // Outside the text section the walk ends at the first such pair.
      if (!in_text_) return;
    }
  }

  uint32_t line() const { return line_; }
  const source_file& file() const { return line_ != 0 ? line_file_ : main_file_; }
  const qiv_symbol* function() const { return function_; }

 private:
  // False when nothing nearer can follow.
  bool visit(const qiv_symbol& symbol) {
    switch (type_of(symbol)) {
      case N_TEXT:
        if (is_object_name(symbol.name)) start_unit(symbol.value);
        break;
      case N_SO:
        start_unit(symbol.value);
        main_file_.name = current_name_ = symbol.name;
        break;
      case N_SOL: current_name_ = symbol.name; break;
      case N_SLINE:
      case N_DSLINE:
      case N_BSLINE:
        // Of several lines at one address the last one wins, because only a smaller address is
        // turned away.
        if (symbol.value < line_address_ || symbol.value > offset_) break;
        line_ = aout_symbol_of(symbol)->desc;
        line_address_ = symbol.value;
        // Taken now, because later N_SO and N_SOL symbols overwrite the current names.
        line_file_ = {main_file_.directory, current_name_};
        break;
      case N_FUN:
        // Ending here relies on the functions standing in address order.
        if (symbol.value > offset_) return false;
        if (symbol.value < function_address_) break;
        function_ = &symbol;
        function_address_ = symbol.value;
        break;
      default: break;
    }
    return true;
  }

  void start_unit(qiv_vma address) {
    if (address > offset_) return;
    // For offset 0x50, a line at 0x20 is dropped when a unit starts at 0x40, but a line at 0x40
    // itself stays.
    if (address > line_address_) line_ = 0;
    if (address > function_address_) function_ = nullptr;
  }

  qiv_vma offset_;
  bool in_text_;
  source_file main_file_;
  std::optional<std::string_view> current_name_;
  uint32_t line_ = 0;
  qiv_vma line_address_ = 0;
  source_file line_file_;
  const qiv_symbol* function_ = nullptr;
  qiv_vma function_address_ = 0;
};

}  // namespace

std::optional<qiv_source_position> i386_aout_emx_32_find_nearest_line(qiv_file& file,
                                                                      qiv_symbol_table symbols,
                                                                      qiv_section& section,
                                                                      qiv_vma offset) {
  aout_data& own = aout_data_of(file);
  StabWalk walk{offset, &section == own.text_section};
  walk.run(symbols);

  const source_file& source = walk.file();
  std::string& names = own.line_buffer;
  names = source.name && !is_absolute_path(*source.name) ? source.directory : "";
  names += source.name.value_or(file.name);
  const size_t file_name_size = names.size();
  if (const qiv_symbol* function = walk.function()) {
    names += file.target->symbol_leading_char;
    names += function->name.substr(0, function->name.find(':'));
  }
  // The views are made after the last append, which may move the text. "/src/", "main.c" and
  // "main:F1" give "/src/main.c_main", cut after 11 characters.
  return qiv_source_position{.file_name = std::string_view{names}.substr(0, file_name_size),
                             .function_name = std::string_view{names}.substr(file_name_size),
                             .line = walk.line()};
}

}  // namespace qiv
