// The object is taken apart here by the PE/COFF standard alone, so that the library's reader cannot
// hide a mistake of its writer.

#include "tests/support/assemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "utility-library/format.h"

namespace tests {
namespace {

constexpr uint32_t machine_i386 = 0x14c;
constexpr size_t file_header_size = 20;
constexpr size_t section_header_size = 40;
constexpr size_t symbol_size = 18;
constexpr size_t relocation_size = 10;
constexpr uint32_t relocation_count_overflows = 0x01000000;
constexpr uint32_t class_static = 3;
constexpr uint32_t class_file = 103;

std::string name_or_number(const std::map<uint32_t, std::string>& names, uint32_t number) {
  return names.contains(number) ? names.at(number) : std::to_string(number);
}

// Matches the symbol that stands for a section as a whole. symbol_names leaves it out, and
// read_symbol takes the section's unpadded length from it.
bool is_section_symbol(const ObjectSymbol& symbol) {
  return symbol.storage_class == class_static && symbol.name == symbol.section && symbol.value == 0;
}

// Throws when the file is too short, which fails the test.
class ObjectReader {
 public:
  // Keeps a view, so the file's bytes must outlive the reader; the Object that read returns holds
  // copies.
  explicit ObjectReader(std::string_view file) : file_(file) {}

  Object read() {
    EXPECT_EQ(number(0, 2), machine_i386);
    // The string table follows the last symbol entry. Its position comes first because names need
    // it; symbols then refer to sections already read, and relocations to symbol names already
    // read.
    strings_ = number(8, 4) + symbol_size * number(12, 4);
    const auto header = [](size_t index) { return file_header_size + section_header_size * index; };
    for (size_t i = 0; i < number(2, 2); ++i) read_section(header(i));
    // The header's count includes auxiliary entries, so the index advances by as many entries as
    // read_symbol consumed.
    for (uint32_t index = 0; index < number(12, 4);) index += read_symbol(index);
    for (size_t i = 0; i < number(2, 2); ++i) read_relocations(header(i), object_.sections[i]);
    return object_;
  }

 private:
  std::string_view field(size_t at, size_t size) const {
    if (!util::range_fits(at, size, file_.size())) throw std::out_of_range{"truncated object"};
    return file_.substr(at, size);
  }

  uint32_t number(size_t at, size_t size) const {
    return util::load_little_endian(util::as_bytes(field(at, size)).data(), size);
  }

  static std::string text(std::string_view padded) {
    return std::string{util::text_before_nul(util::as_bytes(padded))};
  }

  std::string name(size_t at, size_t size) const {
    // Four zero bytes mark a long name, with its offset in the string table behind them. Eight
    // zero bytes are an empty name, not offset 0.
    if (number(at, 4) != 0 || number(at + 4, 4) == 0) return text(field(at, size));
    return text(file_.substr(strings_ + number(at + 4, 4)));
  }

  void read_section(size_t at) {
    ObjectSection& section = object_.sections.emplace_back();
    section.name = text(field(at, 8));
    if (section.name.starts_with('/')) {
      // A long section name is stored as a slash and a decimal offset: "/4" is the first string,
      // just behind the table's four-byte size.
      section.name = text(file_.substr(strings_ + std::stoul(section.name.substr(1))));
    }
    section.length = section.size = number(at + 16, 4);
    // A file position of 0 means that there are no contents, as in .bss: size is kept and bytes
    // stays empty.
    if (number(at + 20, 4) != 0) section.bytes = field(number(at + 20, 4), section.size);
    section.characteristics = number(at + 36, 4);
    // Bits 20 to 23 hold the power plus one, so 5 means 2^4 = 16 bytes. The max turns 0, where no
    // alignment is given, into power 0 instead of letting the subtraction wrap.
    section.alignment_power = std::max(section.characteristics >> 20 & 0xf, 1U) - 1;
  }

  // Returns the number of table entries.
  uint32_t read_symbol(uint32_t index) {
    const size_t at = number(8, 4) + symbol_size * index;
    const uint32_t aux_count = number(at + 17, 1);
    ObjectSymbol& symbol = object_.symbols.emplace_back();
    symbol.index = index;
    symbol.value = number(at + 8, 4);
    symbol.type = number(at + 14, 2);
    symbol.storage_class = number(at + 16, 1);
    symbol.auxiliary = field(at + symbol_size, symbol_size * aux_count);
    // A file symbol is itself called ".file", and the name of the file is in the auxiliary entries
    // behind it. Without such entries the symbol's own name is used.
    const bool names_file = symbol.storage_class == class_file && aux_count != 0;
    symbol.name = names_file ? name(at + symbol_size, symbol.auxiliary.size()) : name(at, 8);
    names_[index] = symbol.name;

    // Section numbers count from 1. 0xffff and 0xfffe are -1 and -2 in 16 bits and must be sorted
    // out before the number serves as an index. With number 0, a nonzero value is the size of a
    // common symbol.
    const uint32_t section = number(at + 12, 2);
    if (section == 0) {
      symbol.section = symbol.value != 0 ? "*COM*" : "*UND*";
    } else if (section >= 0xfffe) {
      symbol.section = section == 0xffff ? "*ABS*" : "*DEBUG*";
    } else {
      ObjectSection& home = object_.sections.at(section - 1);
      symbol.section = home.name;
      // The auxiliary entry of a section symbol begins with the length. The test compares the
      // symbol's name with symbol.section, so that has to be set first.
      if (is_section_symbol(symbol) && aux_count != 0) home.length = number(at + symbol_size, 4);
    }
    return 1 + aux_count;
  }

  void read_relocations(size_t header, ObjectSection& section) const {
    static const std::map<uint32_t, std::string> types{
        {6, "dir32"}, {7, "rva32"},  {11, "secrel32"}, {15, "8"},     {16, "16"},
        {17, "32"},   {18, "DISP8"}, {19, "DISP16"},   {20, "DISP32"}};
    const size_t first = number(header + 24, 4);
    const bool overflows = (section.characteristics & relocation_count_overflows) != 0;
    // The header's count has 16 bits. With the flag set, the address field of the first record
    // holds the real count, which includes that record: 70000 relocations give 70001, and the loop
    // starts at 1.
    const size_t count = overflows ? number(first, 4) : number(header + 32, 2);
    for (size_t i = overflows ? 1 : 0; i < count; ++i) {
      const size_t at = first + relocation_size * i;
      section.relocations.push_back(util::format("%x %s %s", number(at, 4),
                                                 name_or_number(types, number(at + 8, 2)),
                                                 name_or_number(names_, number(at + 4, 4))));
    }
  }

  std::string_view file_;
  size_t strings_ = 0;
  // Keyed by raw table index, as relocations refer to symbols. The seeded entry makes a relocation
  // with the index 0xffffffff read "*ABS*".
  std::map<uint32_t, std::string> names_{{UINT32_MAX, "*ABS*"}};
  Object object_;
};

template <typename Record>
const Record* find_by_name(const std::vector<Record>& records, std::string_view name) {
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&](const Record& record) { return record.name == name; });
  return found != records.end() ? &*found : nullptr;
}

// npos is the largest size_t, so min picks the earliest sign that is present. "test.s:3: Error:
// bad expression" becomes "Error: bad expression", and a line without a sign is kept whole.
std::string_view without_position(std::string_view line) {
  const size_t start =
      std::min({line.find("Error: "), line.find("Warning: "), line.find("Fatal error: ")});
  return start != std::string_view::npos ? line.substr(start) : line;
}

}  // namespace

const ObjectSection* Object::find_section(std::string_view name) const {
  return find_by_name(sections, name);
}

const ObjectSymbol* Object::find_symbol(std::string_view name) const {
  return find_by_name(symbols, name);
}

const ObjectSection& Object::section(std::string_view name) const {
  // Static, so that the reference returned for a missing section stays valid.
  static const ObjectSection missing;
  const ObjectSection* found = find_section(name);
  if (found == nullptr) ADD_FAILURE() << "there is no section " << name;
  return found != nullptr ? *found : missing;
}

std::string Object::bytes(std::string_view name) const {
  const ObjectSection* found = find_section(name);
  // Unlike section, this does not fail the test for a missing name, so a run that left no object
  // compares as empty.
  return found != nullptr ? found->bytes.substr(0, found->length) : "";
}

std::string Object::symbol(std::string_view name) const {
  static const std::map<uint32_t, std::string> classes{
      {2, "external"}, {class_static, "static"}, {6, "label"}, {105, "weak"}, {class_file, "file"}};
  const ObjectSymbol* found = find_symbol(name);
  if (found == nullptr) return "none";
  return util::format("%s+%x %s", found->section, found->value,
                      name_or_number(classes, found->storage_class));
}

Lines Object::symbol_names() const {
  Lines names;
  for (const ObjectSymbol& entry : symbols) {
    if (entry.storage_class != class_file && !is_section_symbol(entry)) names.push_back(entry.name);
  }
  return names;
}

Object read_object(const std::string& file) { return ObjectReader{file}.read(); }

std::string Assembly::messages() const {
  std::string joined;
  for (std::string_view rest = err; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    if (line.empty() || line.ends_with("Assembler messages:")) continue;
    if (!joined.empty()) joined += '\n';
    joined += without_position(line);
  }
  return joined;
}

std::string kel_path() { return build_path("kel"); }

Assembly run_kel(const Scratch& scratch, const Command& arguments, const std::string& output,
                 const RunOptions& options) {
  Command command{kel_path()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const RunResult result = scratch.run(command, options);
  // Checked on each run, so a test that expects errors still fails when one of these texts
  // appears.
  for (const char* sign : {"Internal error", "internal error, aborting", "assertion fail",
                           "Sanitizer", "runtime error:"}) {
    EXPECT_EQ(result.err.find(sign), std::string::npos) << result.err;
  }
  EXPECT_LE(result.status, 1) << result.err;

  Assembly assembly;
  assembly.status = result.status;
  assembly.out = result.out;
  assembly.err = result.err;
  assembly.has_object = scratch.exists(output);
  if (assembly.has_object) {
    assembly.file = scratch.read(output);
    // After a failure the name may be that of a file that was there before.
    if (assembly.file.starts_with("\x4c\x01")) {
      // Assigns the Object part alone, so status, out and err keep their values. The two bytes
      // tested are 0x14c, low byte first; other contents stay in file and are not taken apart.
      static_cast<Object&>(assembly) = read_object(assembly.file);
    }
  }
  return assembly;
}

Assembly assemble(const Scratch& scratch, std::string_view source, const Command& options) {
  scratch.write("test.s", std::string{source} + (source.ends_with('\n') ? "" : "\n"));
  Command arguments = options;
  arguments.insert(arguments.end(), {"-o", "test.o", "test.s"});
  return run_kel(scratch, arguments, "test.o");
}

Assembly assemble(std::string_view source, const Command& options,
                  const std::map<std::string, std::string>& files) {
  const Scratch scratch;
  for (const auto& [name, contents] : files) scratch.write(name, contents);
  return assemble(scratch, source, options);
}

Assembly assemble_cleanly(std::string_view source, const Command& options,
                          const std::map<std::string, std::string>& files) {
  constexpr size_t shown = 300;
  Assembly assembly = assemble(source, options, files);
  // Compares the raw text, not messages(), so that even a heading by itself fails the test.
  EXPECT_EQ(assembly.err, "") << source.substr(0, shown);
  EXPECT_EQ(assembly.status, 0) << source.substr(0, shown);
  return assembly;
}

void expect_source_cases(const std::vector<SourceCase>& cases, const Command& options,
                         const std::map<std::string, std::string>& files) {
  for (const SourceCase& row : cases) {
    SCOPED_TRACE(row.source);
    // The text "rror: " occurs in both "Error: " and "Fatal error: " but not in "Warning: ", so a
    // row with warnings alone expects status 0.
    const bool fails = row.messages.find("rror: ") != std::string::npos;
    Command arguments = options;
    // "-Z" keeps an object despite errors, which gives the row's bytes something to be compared
    // with. A failing row with empty hex runs without it.
    if (fails && !row.hex.empty()) arguments.emplace_back("-Z");
    const Assembly result = assemble(row.source, arguments, files);
    const std::string messages = result.messages();
    // The summary line is cut off before the comparison, so that rows need not repeat it.
    const bool has_summary = messages.ends_with("generating bad object file");
    EXPECT_EQ(has_summary ? messages.substr(0, messages.rfind('\n')) : messages, row.messages);
    EXPECT_EQ(result.status, fails ? 1 : 0);
    EXPECT_EQ(result.hex(), row.hex);
  }
}

}  // namespace tests
