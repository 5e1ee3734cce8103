// Builds and describes object files through the library's public interface alone.

#include "tests/support/objects.h"

#include <map>
#include <stdexcept>

#include "object-library/core/recognition.h"

namespace tests {
namespace {

using namespace qiv;

constexpr std::string_view object_name = "test.o";

// Shared by the whole file, because the handlers given to the library are plain functions with no
// object to write to.
Lines reports;

// Passes on a result that is not empty, and ends the test otherwise.
template <typename Result>
Result need(Result result, std::string_view what) {
  if (result) return result;
  throw std::runtime_error{util::format("%s: %s", what, qiv_errmsg(qiv_get_error()))};
}

// The scratch directory must outlive the returned file, which is written to a path inside it.
OwnedFile create_object(const Scratch& scratch, const qiv_target& target) {
  OwnedFile file{need(qiv_openw(scratch.path(object_name)), "open")};
  file->target = &target;
  need(qiv_set_format(*file, qiv_format::object), "set format");
  qiv_set_arch_mach(*file, qiv_architecture::i386, 0);
  return file;
}

// Serves a string to the library as if it were a file, so that reading an object needs nothing on
// disk.
class StringSource : public qiv_caller_source {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}

  qiv_count read_at(MutableBytes buffer, qiv_file_offset position) override {
    // std::string::copy throws for a position beyond the end, so that case is answered as end of
    // file. Near the end the count falls short of the buffer: 10 bytes read from position 6 into a
    // buffer of 8 give 4.
    if (position > bytes_.size()) return 0;
    return static_cast<qiv_count>(
        bytes_.copy(reinterpret_cast<char*>(buffer.data()), buffer.size(), position));
  }

  bool stat(struct stat& status) override {
    status.st_size = static_cast<off_t>(bytes_.size());
    return true;
  }

 private:
  std::string bytes_;
};

// Relocations that are read point into the vector for as long as the file lives.
std::vector<qiv_symbol*>& lasting_symbols(qiv_file& file) {
  return *qiv_new<std::vector<qiv_symbol*>>(file) = *need(qiv_read_symbols(file), "read symbols");
}

void keep_report(std::string_view format, util::FormatArguments arguments) {
  std::string text;
  util::append_formatted(text, format, arguments);
  // Cuts the scratch directory, which varies, out of the message: "/tmp/ab/test.o: bad" becomes
  // "test.o: bad". Here the slash is at 7 and no space precedes it, so rfind gives npos, which
  // plus 1 wraps to 0, and 8 characters go. Only the first path in a message is shortened.
  if (const size_t slash = text.find("/test.o"); slash != std::string::npos) {
    const size_t path = text.rfind(' ', slash) + 1;
    text.erase(path, slash + 1 - path);
  }
  reports.push_back(text);
}

}  // namespace

const qiv_target& target_named(std::string_view name) {
  return *need(qiv_find_target_by_name(name), name);
}

// Sections come first because symbols refer to them, and symbols come before relocations, which
// point at the symbols' slots. The contents are not written until finish, so a test can still
// change the file in between.
ObjectBuilder::ObjectBuilder(ObjectSpec spec, const qiv_target& target)
    : spec_(std::move(spec)), file_(create_object(scratch_, target)) {
  for (const SectionSpec& wanted : spec_.sections) {
    qiv_section& section =
        *need(qiv_make_section_anyway_with_flags(*file_, wanted.name, wanted.flags), wanted.name);
    section.size = static_cast<qiv_size>(wanted.contents.size());
    section.vma = section.lma = wanted.address;
    // Without a wish in the spec, the alignment that the library chose for the new section stays.
    section.alignment_power = wanted.alignment_power.value_or(section.alignment_power);
    // There is no link here, so each section is its own output.
    section.output_section = &section;
    // sections_ runs parallel to spec_.sections; add_relocs and finish use one index for both.
    sections_.push_back(&section);
  }
  add_symbols();
  add_relocs();
}

void ObjectBuilder::add_symbols() {
  for (const SymbolSpec& wanted : spec_.symbols) {
    qiv_section& home = section(wanted.section);
    // A section has a symbol of its own already, so a section symbol in the spec fills that one in
    // instead of making another.
    qiv_symbol& symbol = wanted.flags.has(QIV_SYMBOL_SECTION)
                             ? *home.symbol
                             : *need(qiv_make_empty_symbol(*file_), wanted.name);
    symbol.name = wanted.name;
    symbol.section = &home;
    symbol.value = wanted.value;
    symbol.flags = wanted.flags;
    symbols_.push_back(&symbol);
  }
  // The table ends with a null that the count leaves out: for 3 symbols the vector holds 4 entries
  // and the span covers 3.
  symbols_.push_back(nullptr);
  need(qiv_set_symtab(*file_, std::span{symbols_}.first(spec_.symbols.size())), "set symbols");
}

void ObjectBuilder::add_relocs() {
  // A relocation refers to the slot that holds the symbol's pointer, not to the symbol, so the map
  // keeps the addresses of slots. Of several symbols with one name, the first is used.
  std::map<std::string_view, qiv_symbol**> slots;
  for (qiv_symbol*& symbol : file_->output_symbols()) slots.emplace(symbol->name, &symbol);

  for (size_t i = 0; i < sections_.size(); ++i) {
    const std::vector<RelocSpec>& wanted = spec_.sections[i].relocs;
    if (wanted.empty()) continue;
    const std::span relocs = qiv_new_array<qiv_reloc*>(*file_, wanted.size()).value();
    for (size_t j = 0; j < wanted.size(); ++j) {
      const auto slot = slots.find(wanted[j].symbol);
      // A name that no symbol has is taken as a section's, and the relocation then goes against
      // that section's symbol. If there is no such section either, section() throws.
      relocs[j] = qiv_new<qiv_reloc>(
          *file_, slot != slots.end() ? slot->second : section(wanted[j].symbol).symbol_ptr,
          wanted[j].address, wanted[j].addend,
          need(qiv_reloc_type_lookup(*file_, wanted[j].code), "relocation code"));
    }
    sections_[i]->flags.set(QIV_SECTION_RELOC);
    qiv_set_reloc(*file_, *sections_[i], relocs);
  }
}

qiv_section& ObjectBuilder::section(std::string_view name) const {
  // The standard sections belong to no single file, so they are compared by name before the file's
  // own are searched.
  for (qiv_section* standard : {&qiv_undefined_section, &qiv_absolute_section, &qiv_common_section,
                                &qiv_indirect_section}) {
    if (standard->name == name) return *standard;
  }
  return section_named(*file_, name);
}

qiv_symbol& ObjectBuilder::symbol(std::string_view name) const {
  for (qiv_symbol* symbol : file_->output_symbols()) {
    if (symbol->name == name) return *symbol;
  }
  throw std::runtime_error{util::format("no symbol %s", name)};
}

// Returns nothing when the library refuses the contents or the close, so a test can check for
// failure; build_object turns that into an exception. The file is given up by the close, so this
// can be called only once.
std::optional<std::string> ObjectBuilder::finish() {
  for (size_t i = 0; i < sections_.size(); ++i) {
    const Bytes contents = util::as_bytes(spec_.sections[i].contents);
    // A section without the contents flag, such as .bss, still took its size from the spec's
    // string, but none of those bytes are written.
    if (contents.empty() || !sections_[i]->flags.has(QIV_SECTION_HAS_CONTENTS)) continue;
    if (!qiv_set_section_contents(*file_, *sections_[i], contents)) return std::nullopt;
  }
  if (!qiv_close(std::move(file_))) return std::nullopt;
  return scratch_.read(object_name);
}

std::string build_object(ObjectSpec spec, const qiv_target& target) {
  return *need(ObjectBuilder{std::move(spec), target}.finish(), "write");
}

OwnedFile open_bytes(std::string bytes, const qiv_target* target) {
  // The lambda moves the string out of the parameter, which it holds by reference, so it has to be
  // called once at most, and before open_bytes returns.
  const auto open = [&](qiv_file&) { return std::make_unique<StringSource>(std::move(bytes)); };
  OwnedFile file{need(qiv_openr_iovec(object_name, "default", open), "open")};
  if (target != nullptr) {
    file->target = target;
    // Marks the target as chosen on purpose, not as a default.
    file->target_was_defaulted = false;
  }
  return file;
}

OwnedFile open_object(std::string bytes, const qiv_target* target) {
  OwnedFile file = open_bytes(std::move(bytes), target);
  need(qiv_check_format(*file, qiv_format::object), "recognise");
  return file;
}

// Creates all sections with their relocations, then sets the symbols, and only then writes
// contents. The input's output_section pointers tie each section to its copy meanwhile, so the
// input must not be part of a link at the same time.
std::string copy_object(qiv_file& input, const qiv_target& target) {
  const Scratch scratch;
  std::vector<qiv_symbol*>& symbols = lasting_symbols(input);
  // Keeps the relocation pointers alive until the output is closed. When the outer vector grows,
  // the inner ones are moved and their elements stay where they are.
  std::vector<std::vector<qiv_reloc*>> relocs;
  OwnedFile output = create_object(scratch, target);
  output->start_address = input.start_address;
  // Flags that the output's target does not support are dropped.
  output->flags |= input.flags & target.object_flags;
  for (qiv_section& section : input.sections()) {
    qiv_section& copy =
        *need(qiv_make_section_anyway_with_flags(*output, section.name, section.flags), "section");
    copy.size = section.size;
    copy.vma = section.vma;
    copy.lma = section.lma;
    copy.alignment_power = section.alignment_power;
    section.output_section = copy.output_section = &copy;
    need(target._copy_private_section_data(input, section, *output, copy), "copy section data");
    relocs.push_back(*need(qiv_read_relocs(input, section, symbols), "read relocations"));
    qiv_set_reloc(*output, copy, relocs.back());
  }
  need(target._copy_private_header_data(input, *output), "copy header data");
  need(qiv_set_symtab(*output, symbols), "set symbols");
  for (qiv_section& section : input.sections()) {
    if (!section.flags.has(QIV_SECTION_HAS_CONTENTS)) continue;
    const auto contents = need(qiv_malloc_and_get_section(input, section), "read contents");
    need(qiv_set_section_contents(*output, *section.output_section, *contents), "write contents");
  }
  need(target._copy_private_file_data(input, *output), "copy file data");
  need(qiv_close(std::move(output)), "write");
  // Unties the input from the copies, which went away with the output, so that it can be copied or
  // linked afterwards.
  for (qiv_section& section : input.sections()) section.output_section = nullptr;
  return scratch.read(object_name);
}

// Throws for a missing section, so callers need no null check.
qiv_section& section_named(qiv_file& file, std::string_view name) {
  qiv_section* section = qiv_get_section_by_name(file, name);
  if (section == nullptr) throw std::runtime_error{util::format("no section %s", name)};
  return *section;
}

std::string section_contents(qiv_file& file, std::string_view name) {
  const auto contents = need(qiv_malloc_and_get_section(file, section_named(file, name)), name);
  return std::string{util::as_text(*contents)};
}

Lines describe_sections(qiv_file& file) {
  Lines lines;
  for (const qiv_section& section : file.sections()) {
    // Sizes are hexadecimal without a prefix: a .text of 16 bytes gives ".text 10".
    lines.push_back(util::format("%s %x", section.name, section.size));
  }
  return lines;
}

Lines describe_symbols(qiv_file& file) {
  Lines lines;
  const auto symbols = need(qiv_read_symbols(file), "read symbols");
  for (const qiv_symbol* symbol : *symbols) {
    // Gives the class letter, the name, and the section with the value in hexadecimal, as in "T _f
    // .text+4".
    lines.push_back(util::format("%c %s %s+%x", qiv_decode_symclass(*symbol), symbol->name,
                                 symbol->section->name, symbol->value));
  }
  return lines;
}

Lines describe_relocs(qiv_file& file) {
  Lines lines;
  // The relocations point into this vector, so it is allocated with the file instead of on the
  // stack.
  std::vector<qiv_symbol*>& symbols = lasting_symbols(file);
  for (qiv_section& section : file.sections()) {
    const auto relocs = need(qiv_read_relocs(file, section, symbols), "read relocations");
    for (const qiv_reloc* reloc : *relocs) {
      lines.push_back(util::format("%s+%x %s %s", section.name, reloc->address, reloc->howto->name,
                                   (*reloc->symbol_pointer)->name));
    }
  }
  return lines;
}

// Puts the file's own handlers in place for the lifetime of the object and keeps the previous ones
// for the destructor to restore. The list is cleared so that leftovers from an earlier test do not
// show up.
LibraryReports::LibraryReports()
    : old_error_handler_(qiv_set_error_handler(keep_report)),
      old_assert_handler_(qiv_set_assert_handler(
          [](std::string_view, util::FormatArguments) { reports.push_back("assertion"); })) {
  reports.clear();
}

LibraryReports::~LibraryReports() {
  qiv_set_error_handler(old_error_handler_);
  qiv_set_assert_handler(old_assert_handler_);
}

// Empties the list as it returns it, so the next call gives only what was reported since.
Lines LibraryReports::take() { return std::exchange(reports, {}); }

}  // namespace tests
