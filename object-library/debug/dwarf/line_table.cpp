// The header and the state machine of the DWARF standard. Only the registers that a query answers
// with are kept; the opcodes of the others are passed over by their operand counts.

#include "object-library/debug/dwarf/line_table.h"

#include <tuple>

#include "object-library/debug/dwarf/attributes.h"
#include "utility-library/file_names.h"
#include "utility-library/strings.h"

namespace qiv::dwarf {
namespace {

using util::ByteReader;

constexpr size_t smallest_section = 16;
constexpr uint64_t steps_per_program_byte = 16;

Failure mangled() { return corrupt("DWARF error: mangled line number section"); }

struct ProgramHeader {
  uint16_t version = 0;
  uint8_t instruction_size = 0;
  uint8_t operations_per_instruction = 1;
  int8_t line_base = 0;
  uint8_t line_range = 0;
  uint8_t opcode_base = 0;
  Bytes operand_counts;  // of the standard opcodes, from 1
};

std::optional<ProgramHeader> read_header(ByteReader& in, uint8_t offset_size) {
  ProgramHeader header;
  header.version = in.u16();
  if (header.version < oldest_version || header.version > newest_version) {
    return corrupt("DWARF error: unhandled .debug_line version %d", header.version);
  }
  if (header.version >= 5) {
    in.skip(1);  // the address size, which each address repeats
    if (const uint8_t selector_size = in.u8(); selector_size != 0) {
      return corrupt("DWARF error: line info unsupported segment selector size %u", selector_size);
    }
  }
  in.skip(offset_size);  // the header's length
  header.instruction_size = in.u8();
  if (header.version >= 4) header.operations_per_instruction = in.u8();
  in.skip(1);  // whether rows start as statements
  header.line_base = in.s8();
  header.line_range = in.u8();
  header.opcode_base = in.u8();
  if (!in.ok()) return corrupt("DWARF error: ran out of room reading prologue");
  if (header.operations_per_instruction == 0) {
    return corrupt("DWARF error: invalid maximum operations per instruction");
  }
  if (header.line_range == 0 || header.opcode_base == 0) return mangled();
  header.operand_counts = in.bytes(header.opcode_base - 1);
  if (!in.ok()) return corrupt("DWARF error: ran out of room reading opcodes");
  return header;
}

// What follows a file's name before version 5.
file_entry read_file_entry(std::string_view name, ByteReader& in) {
  const file_entry entry{name, in.uleb128()};
  in.uleb128();  // time
  in.uleb128();  // size
  return entry;
}

void read_listed_names(line_info_table& table, ByteReader& in) {
  for (auto name = in.c_string(); !name.empty(); name = in.c_string())
    table.directories.push_back(name);
  for (auto name = in.c_string(); !name.empty(); name = in.c_string()) {
    table.files.push_back(read_file_entry(name, in));
  }
}

std::optional<file_entry> read_formatted_entry(const comp_unit& unit,
                                               std::span<const attribute_spec> format,
                                               ByteReader& in) {
  if (!unit.owner->sections.spend(format.size())) return std::nullopt;
  file_entry entry;
  for (const attribute_spec& field : format) {
    if (field.name < DW_LNCT_path || field.name > DW_LNCT_MD5) {
      return corrupt("DWARF error: unknown format content type %llu", field.name);
    }
    const auto value = read_attribute_value(unit, field, in);
    if (!value) return std::nullopt;
    if (field.name == DW_LNCT_path) entry.name = value->text;
    if (field.name == DW_LNCT_directory_index) entry.directory = value->number;
  }
  return entry;
}

// Entry 0 is dropped, so that the numbers mean what they do in the earlier versions.
std::optional<std::vector<file_entry>> read_formatted_entries(const comp_unit& unit,
                                                              ByteReader& in) {
  std::vector<attribute_spec> format(in.u8());
  for (attribute_spec& field : format) {
    field.name = in.uleb128();
    field.form = in.uleb128();
  }
  const uint64_t count = in.uleb128();
  if (format.empty() && count != 0) return corrupt("DWARF error: zero format count");
  if (count > in.remaining()) {
    return corrupt("DWARF error: data count (%llx) larger than buffer size", count);
  }
  std::vector<file_entry> entries;
  for (uint64_t i = 0; i < count; ++i) {
    const auto entry = read_formatted_entry(unit, format, in);
    if (!entry) return std::nullopt;
    if (i > 0) entries.push_back(*entry);
  }
  return entries;
}

bool read_formatted_names(const comp_unit& unit, line_info_table& table, ByteReader& in) {
  const auto directories = read_formatted_entries(unit, in);
  auto files = directories ? read_formatted_entries(unit, in) : std::nullopt;
  if (!files) return false;
  for (const file_entry& directory : *directories) table.directories.push_back(directory.name);
  table.files = std::move(*files);
  return true;
}

class LineMachine {
 public:
  LineMachine(const ProgramHeader& header, line_info_table& table)
      : header_(header), table_(table) {}

  bool run(ByteReader& in) {
    while (!in.at_end()) {
      const uint8_t opcode = in.u8();
      if (opcode >= header_.opcode_base) {
        run_special(opcode - header_.opcode_base);
      } else if (opcode != DW_LNS_extended_op) {
        run_standard(opcode, in);
      } else if (!run_extended(in.take(in.uleb128()))) {
        return mangled();
      }
    }
    if (!in.ok()) return mangled();
    close_sequence();
    return true;
  }

 private:
  void advance(uint64_t operations) {
    operations += row_.op_index;
    row_.op_index = static_cast<uint8_t>(operations % header_.operations_per_instruction);
    row_.address += static_cast<qiv_vma>(operations / header_.operations_per_instruction *
                                         header_.instruction_size);
  }

  static auto place_of(const line_info& row) {
    return std::tuple{row.address, row.op_index, row.end_sequence};
  }

  void add_line_info() {
    if (!rows_.empty() && place_of(rows_.back()) == place_of(row_)) rows_.pop_back();
    rows_.push_back(row_);
    row_.discriminator = 0;
  }

  void close_sequence() {
    if (rows_.empty()) return;
    std::stable_sort(rows_.begin(), rows_.end(), [](const line_info& a, const line_info& b) {
      return place_of(a) < place_of(b);
    });
    table_.sequences.push_back({std::exchange(rows_, {})});
  }

  void run_special(unsigned adjusted) {
    advance(adjusted / header_.line_range);
    row_.line += static_cast<uint32_t>(header_.line_base) + adjusted % header_.line_range;
    add_line_info();
  }

  void run_standard(uint8_t opcode, ByteReader& in) {
    switch (opcode) {
      case DW_LNS_copy: add_line_info(); break;
      case DW_LNS_advance_pc: advance(in.uleb128()); break;
      case DW_LNS_advance_line: row_.line += static_cast<uint32_t>(in.sleb128()); break;
      case DW_LNS_set_file: row_.file = static_cast<uint32_t>(in.uleb128()); break;
      case DW_LNS_const_add_pc:
        advance((UINT8_MAX - header_.opcode_base) / header_.line_range);
        break;
      case DW_LNS_fixed_advance_pc:
        row_.address += in.u16();
        row_.op_index = 0;
        break;
      default:
        for (unsigned i = 0; i < header_.operand_counts[opcode - 1]; ++i) in.uleb128();
    }
  }

  bool run_extended(ByteReader in) {
    switch (in.u8()) {
      case DW_LNE_end_sequence:
        row_.end_sequence = true;
        add_line_info();
        close_sequence();
        row_ = {};
        break;
      case DW_LNE_set_address:
        row_.address = static_cast<qiv_vma>(in.little_endian(in.remaining()));
        row_.op_index = 0;
        break;
      case DW_LNE_define_file: table_.files.push_back(read_file_entry(in.c_string(), in)); break;
      case DW_LNE_set_discriminator:
        row_.discriminator = static_cast<uint32_t>(in.uleb128());
        break;
      default: break;
    }
    return in.ok();
  }

  const ProgramHeader& header_;
  line_info_table& table_;
  line_info row_;
  std::vector<line_info> rows_;
};

// Where sequences overlap, the one that starts first answers, and of those the longest.
void index_sequences(line_info_table& table) {
  const auto compare_sequences = [](const line_sequence& a, const line_sequence& b) {
    return std::pair{a.range().low, b.range().high} < std::pair{b.range().low, a.range().high};
  };
  std::stable_sort(table.sequences.begin(), table.sequences.end(), compare_sequences);
  for (size_t i = 0; i < table.sequences.size(); ++i)
    table.index.add(table.sequences[i].range(), i);
  table.index.finish();
}

}  // namespace

std::optional<line_info_table> read_line_table(const comp_unit& unit) {
  DebugSections& sections = unit.owner->sections;
  auto section = sections.read_section(section_id::line, *unit.line_offset);
  if (!section) return std::nullopt;
  if (section->size() < smallest_section) {
    return corrupt("DWARF error: line info section is too small (%lld)", section->size());
  }
  const initial_length length = read_initial_length(*section);
  if (length.length > section->remaining()) {
    return corrupt(
        "DWARF error: line info data is bigger (%#llx) than the space remaining in the section "
        "(%#lx)",
        length.length, section->remaining());
  }
  if (!sections.spend(length.length * steps_per_program_byte)) return std::nullopt;

  ByteReader in = section->take(length.length);
  const auto header = read_header(in, length.offset_size);
  if (!header) return std::nullopt;
  line_info_table table;
  if (header->version < 5) {
    read_listed_names(table, in);
  } else if (!read_formatted_names(unit, table, in)) {
    return std::nullopt;
  }
  if (!LineMachine{*header, table}.run(in)) return std::nullopt;
  index_sequences(table);
  return table;
}

const line_info* find_row(const line_info_table& table, qiv_vma address) {
  const line_sequence* first = nullptr;
  table.index.visit_holders(address, [&](address_range, size_t number) {
    if (first == nullptr) first = &table.sequences[number];
  });
  if (first == nullptr) return nullptr;
  const auto after =
      std::partition_point(first->rows.begin(), first->rows.end(),
                           [&](const line_info& row) { return row.address <= address; });
  return after[-1].end_sequence ? nullptr : &after[-1];
}

std::string concat_filename(const line_info_table& table, uint64_t number,
                            std::string_view compilation_directory) {
  if (number > table.files.size()) {
    _qiv_error_handler("DWARF error: mangled line number section (bad file number)");
  }
  if (number == 0 || number > table.files.size()) return "<unknown>";
  const file_entry& file = table.files[number - 1];
  const bool has_directory = file.directory != 0 && file.directory <= table.directories.size();

  std::string path{file.name.empty() ? "<unknown>" : file.name};
  for (const std::string_view parent :
       {has_directory ? table.directories[file.directory - 1] : "", compilation_directory}) {
    if (!parent.empty() && !util::is_absolute_path(path))
      util::string_reconcat(path, {parent, "/", path});
  }
  return path;
}

}  // namespace qiv::dwarf
