// A small link driver. It gathers input sections by name, lays them out one after the other, and
// keeps a line of text for everything that the library tells it.
//
//   Link link{{.target = "srec", .base = 0x1000}};
//   link.add("a.o", bytes);
//   const std::string image = link.finish().value();
//
// Between the steps a test may change `context`, the output, or the link orders.

#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "object-library/core/open_close.h"
#include "object-library/link/link_order.h"
#include "tests/support/scratch.h"

namespace tests {

struct LinkOptions {
  std::string target = "pe-i386";
  const qiv::qiv_target* vector = nullptr;  // in place of the name: one of the test's own
  bool relocatable = false;

  // Output sections follow each other from `base`, unless they are given an address. In a
  // relocatable link the format places those that are not.
  qiv::qiv_vma base = 0;
  qiv::qiv_vma section_alignment = 1;
  std::map<std::string, qiv::qiv_vma> addresses;

  std::string entry;  // the symbol whose address is the start address

  // As a driver may do, which places only what holds something.
  bool leaves_out_empty_sections = false;
};

class Link : public qiv::qiv_link_callbacks {
 public:
  explicit Link(LinkOptions options = {});
  ~Link() override;

  qiv::qiv_link_context context;

  // Such as "member b.o for _f", "duplicate _f in b.o" and "undefined _f at a.o(.text+0x1)". A
  // report is there as its text, without the driver's own marks and the line's end.
  std::vector<std::string> events;

  qiv::qiv_file& output() { return *output_; }

  // What the layout is to do, until it is done.
  LinkOptions& options() { return options_; }

  // Opens an object or an archive. It lives as long as the link.
  qiv::qiv_file& open(const std::string& name, std::string_view bytes,
                      const qiv::qiv_target* target = nullptr);

  // Makes a file an input, and adds its symbols.
  bool add(qiv::qiv_file& file);
  bool add(qiv::OwnedFile file);
  bool add(const std::string& name, std::string_view bytes) { return add(open(name, bytes)); }

  // For the context's sets of names.
  qiv::qiv_hash_table* name_set(const std::vector<std::string>& names);

  // The entry behind any aliases, or null; and the address of a defined one, after the layout.
  qiv::qiv_link_hash_entry* entry(std::string_view name) const;
  qiv::qiv_vma address_of(std::string_view name) const;

  // Allocates the common symbols and makes the output sections. A final link puts ".text$x" into
  // ".text", in the order of the whole names, and leaves out excluded sections.
  void lay_out();

  // A new order of `size` bytes at the end of an output section, after the layout.
  qiv::link_order& append_order(std::string_view section, qiv::link_order_type type,
                                qiv::qiv_size size);

  // Each of these does the steps before it that have not been done. The second closes the output
  // and returns its bytes.
  bool final_link();
  std::optional<std::string> finish();

 private:
  using Context = qiv::qiv_link_context;
  using Entry = qiv::qiv_link_hash_entry;
  using Place = qiv::link_place;

  qiv::qiv_file* on_archive_member(Context&, qiv::qiv_file& member, std::string_view name) override;
  void on_duplicate_definition(Context&, Entry& entry, Place place) override;
  void on_common_conflict(Context&, Entry& entry, qiv::qiv_file& file,
                          qiv::qiv_link_hash_type newcomer, qiv::qiv_size size) override;
  void on_set_element(Context&, Entry& entry, qiv::qiv_reloc_code, Place place) override;
  void on_constructor_name(Context&, bool is_constructor, std::string_view name, Place) override;
  void on_warning(Context&, std::string_view text, std::string_view name, Place place) override;
  void on_undefined_symbol(Context&, std::string_view name, Place place, bool is_error) override;
  void on_reloc_overflow(Context&, Entry* entry, std::string_view name, std::string_view howto_name,
                         qiv::qiv_vma addend, Place place) override;
  void on_reloc_dangerous(Context&, std::string_view message, Place place) override;
  void on_unattached_reloc(Context&, std::string_view name, Place) override;
  bool on_notice(Context&, Entry& entry, Entry*, Place, qiv::qiv_symbol_flags) override;
  void report(std::string_view format, util::FormatArguments arguments) override;

  void enlist(qiv::qiv_file& object);
  void place(qiv::qiv_section& input);
  void make_orders(qiv::qiv_section& section, const std::vector<qiv::qiv_section*>& inputs);
  void assign_addresses();

  LinkOptions options_;
  Scratch scratch_;
  std::deque<qiv::qiv_hash_table> name_sets_;
  std::vector<qiv::OwnedFile> inputs_;
  qiv::OwnedFile output_;
  qiv::qiv_file** chain_end_ = &context.input_chain;
  bool laid_out_ = false;
  std::optional<bool> linked_;
};

}  // namespace tests
