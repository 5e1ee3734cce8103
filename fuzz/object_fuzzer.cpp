// Takes the input for a file of any format, and asks the library everything that a tool which dumps
// objects and archives would. Any failure is fine, and so is any message but that of an assertion.

#include <algorithm>
#include <cstdlib>

#include "object-library/archive/archive.h"
#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/core/target.h"
#include "object-library/debug/debug_links.h"
#include "utility-library/byte_reader.h"

namespace {

using namespace qiv;

// Each question may cost as much as the file is long, so only so many are asked.
constexpr uint32_t sections_asked_about = 24;
constexpr uint32_t members_asked_about = 8;

// One stream shared by all runs. What is printed is thrown away, but the code that formats it
// still runs.
std::FILE* const nowhere = std::fopen("/dev/null", "w");

class InputSource : public qiv_caller_source {
 public:
  explicit InputSource(Bytes input) : input_(input) {}

  // Copies no more than is left of the input, so a read across the end comes back short: with 100
  // bytes of input, 16 asked for at position 90 yield 10.
  qiv_count read_at(MutableBytes buffer, qiv_file_offset position) override {
    const Bytes rest = util::ByteReader{input_}.at(position).rest();
    const size_t count = std::min(rest.size(), buffer.size());
    std::copy_n(rest.begin(), count, buffer.begin());
    return static_cast<qiv_count>(count);
  }

  bool stat(struct stat& status) override {
    status.st_size = static_cast<off_t>(input_.size());
    return true;
  }

 private:
  Bytes input_;
};

void show(const std::optional<qiv_source_position>& position) {
  if (position) util::print(nowhere, "%s %s", position->file_name, position->function_name);
}

void read_section(qiv_file& file, qiv_section& section, qiv_symbol_table symbols) {
  if (section.flags.has(QIV_SECTION_HAS_CONTENTS)) qiv_malloc_and_get_section(file, section);
  if (const auto relocs = qiv_read_relocs(file, section, symbols)) {
    for (const qiv_reloc* reloc : *relocs) {
      // A reloc may have no symbol, so the pointer is tested before it is followed twice.
      if (reloc->symbol_pointer != nullptr) qiv_symbol_info(**reloc->symbol_pointer);
    }
  }
  if (!section.flags.has(QIV_SECTION_CODE)) return;
  // The middle, the start and the last byte: a size of 0x40 asks about 0x20, 0 and 0x3f. For an
  // empty section the last one wraps round to 0xffffffff, which asks about an offset far outside
  // it.
  for (const qiv_vma offset : {section.size / 2, 0U, section.size - 1}) {
    // The inliner query below is given only the file, so it goes on from this lookup. The two must
    // stay together, in this order, for each offset.
    show(file.target->_find_nearest_line(file, symbols, section, offset));
    while (const auto caller = file.target->_find_inliner_info(file)) show(caller);
  }
}

void read_object(qiv_file& file) {
  const qiv_target& target = *file.target;
  target._print_private_file_data(file, nowhere);
  get_build_id(file);

  auto symbols = qiv_read_symbols(file);
  // Without a symbol table the sections are skipped too, since reading their relocs needs it.
  if (!symbols) return;
  for (qiv_symbol* symbol : *symbols) {
    target._print_symbol(file, nowhere, *symbol, qiv_print_style::all);
    target._get_symbol_info(file, *symbol);
  }
  for (qiv_section& section : file.sections()) {
    if (section.index < sections_asked_about) read_section(file, section, *symbols);
  }
}

void read_archive(qiv_file& archive) {
  qiv_file* member = nullptr;
  for (uint32_t i = 0; i < members_asked_about; ++i) {
    // Here the counter is an index into the symbol map, not a member number. The result is
    // ignored, as an index past the map just fails; a member that it opens stays with the archive,
    // which closes it.
    archive.target->_get_elt_at_index(archive, i);
    member = qiv_openr_next_archived_file(archive, member);
    if (member == nullptr) return;
    struct stat status {};
    archive.target->_stat_arch_elt(*member, status);
    // Only objects are read further. An archive within the archive is not descended into.
    if (qiv_check_format(*member, qiv_format::object)) read_object(*member);
  }
}

OwnedFile open_input(Bytes input, qiv_target_name target) {
  OwnedFile file{qiv_openr_iovec("input", target,
                                 [&](qiv_file&) { return std::make_unique<InputSource>(input); })};
  // The parity of the length decides on decompression, so both ways get tried without using up a
  // byte of the input.
  file->flags.set(QIV_FILE_DECOMPRESS, input.size() % 2 == 0);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Aborting turns a failed assertion into a crash that the fuzzer reports.
  qiv_set_assert_handler([](std::string_view, util::FormatArguments) { std::abort(); });
  // Other messages are still formatted, so that their arguments are read. One ends the process
  // only if printing it fails or its format starts with "QIV ".
  qiv_set_error_handler([](std::string_view format, util::FormatArguments arguments) {
    if (!util::print_formatted(nowhere, format, arguments) || format.starts_with("QIV "))
      std::abort();
  });

  // A thin archive would have the fuzzer open whatever files it can name.
  const Bytes input{data, size};
  if (util::as_text(input).starts_with("!<thin>")) return 0;

  // Object comes first, then archive, both on this one file. Only if neither fits is the input
  // opened a second time, under the "binary" target.
  const OwnedFile file = open_input(input, "default");
  if (qiv_check_format(*file, qiv_format::object)) {
    read_object(*file);
  } else if (qiv_check_format(*file, qiv_format::archive)) {
    read_archive(*file);
  } else if (const OwnedFile raw = open_input(input, "binary");
             qiv_check_format(*raw, qiv_format::object)) {
    read_object(*raw);
  }
  return 0;
}
