// The parts of the import section are bounded by symbols that bear their names: ".idata$2" holds
// the descriptors, and ".idata$5" the addresses.

#include "object-library/formats/pe/link_postscript.h"

#include "object-library/formats/coff/private_data.h"
#include "object-library/formats/pe/resource_merge.h"
#include "object-library/link/context.h"
#include "object-library/link/relocated_contents.h"

namespace qiv {
namespace {

constexpr qiv_size tls_directory_size = 0x18;

struct directory_bound {
  std::string_view symbol;
  util::FormatText if_missing;
};

constexpr directory_bound descriptors_start{
    ".idata$2", "%pB: unable to fill in DataDictionary[1] because .idata$2 is missing"};
constexpr directory_bound descriptors_end{
    ".idata$4", "%pB: unable to fill in DataDictionary[1] because .idata$4 is missing"};
constexpr directory_bound addresses_start{
    ".idata$5", "%pB: unable to fill in DataDictionary[12] because .idata$5 is missing"};
constexpr directory_bound addresses_end{
    ".idata$6",
    "%pB: unable to fill in DataDictionary[PE_IMPORT_ADDRESS_TABLE (12)] because .idata$6 is "
    "missing"};
constexpr directory_bound marked_addresses_end{
    "__IAT_end__",
    "%pB: unable to fill in DataDictionary[PE_IMPORT_ADDRESS_TABLE(12)] because .idata$6 is "
    "missing"};

class DirectoryFiller {
 public:
  DirectoryFiller(qiv_file& output, const qiv_link_context& context)
      : output_(output), context_(context), header_(pe_data(output).optional_header) {}

  bool run() {
    if (find(descriptors_start.symbol) != nullptr) {
      fill(pe_import_directory, descriptors_start, descriptors_end);
      fill(pe_import_address_directory, addresses_start, addresses_end);
    } else {
      fill_marked_addresses();
    }
    fill_tls();
    return is_complete_;
  }

 private:
  const qiv_link_hash_entry* find(std::string_view name) const {
    return qiv_link_hash_lookup(context_.symbol_table, name, qiv_lookup::find, link_follow::yes);
  }

  // Relative to the image base.
  std::optional<qiv_vma> address_of(std::string_view name) const {
    const qiv_link_hash_entry* entry = find(name);
    if (entry == nullptr || !entry->is_defined() || entry->def_section->output_section == nullptr) {
      return std::nullopt;
    }
    return qiv_output_address(*entry->def_section) + entry->def_value - header_.image_base;
  }

  std::optional<qiv_vma> require(const directory_bound& bound) {
    const std::optional<qiv_vma> address = address_of(bound.symbol);
    if (!address) {
      _qiv_error_handler(bound.if_missing, output_);
      is_complete_ = fail(qiv_error::bad_value);
    }
    return address;
  }

  void fill(pe_directory_index index, const directory_bound& start, const directory_bound& end) {
    pe_data_directory& directory = header_.directories[index];
    if (const auto address = require(start)) directory.address = *address;
    if (const auto address = require(end)) directory.size = *address - directory.address;
  }

  void fill_marked_addresses() {
    const std::optional<qiv_vma> start = address_of("__IAT_start__");
    const std::optional<qiv_vma> end = start ? require(marked_addresses_end) : std::nullopt;
    if (!end) return;
    pe_data_directory& directory = header_.directories[pe_import_address_directory];
    directory.size = *end - *start;
    if (directory.size != 0) directory.address = *start;
  }

  void fill_tls() {
    const directory_bound start{
        output_.target->symbol_leading_char != 0 ? "__tls_used" : "_tls_used",
        "%pB: unable to fill in DataDictionary[9] because __tls_used is missing"};
    if (find(start.symbol) == nullptr) return;
    pe_data_directory& directory = header_.directories[pe_tls_directory];
    if (const auto address = require(start)) directory.address = *address;
    directory.size = tls_directory_size;
  }

  qiv_file& output_;
  const qiv_link_context& context_;
  pe_optional_header& header_;
  bool is_complete_ = true;
};

}  // namespace

bool pe_final_link_postscript(qiv_file& output, qiv_link_context& context) {
  const bool is_filled = DirectoryFiller{output, context}.run();
  return pe_rsrc_merge_section(output, context) && is_filled;
}

}  // namespace qiv
