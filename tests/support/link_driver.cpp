/*
 * Drives the library through a whole link and records its callbacks as lines of text. Objects join
 * the input chain when they are added, and archive members when the library pulls them in. The
 * layout then maps each remaining input section to an output section, fills the output sections
 * with link orders, and gives them addresses, in that order because addresses depend on sizes. The
 * final link runs on the result, and finish closes the output and reads it back. Layout and final
 * link each run once, however often they are asked for.
 */
#include "tests/support/link_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "object-library/core/recognition.h"
#include "object-library/core/target.h"
#include "object-library/link/link_once.h"
#include "object-library/link/relocated_contents.h"
#include "tests/support/objects.h"

namespace tests {

using namespace qiv;

namespace {

constexpr std::string_view output_name = "link.out";
constexpr uint8_t gap_fill[] = {0};

// The flags an output section takes over from its inputs. Others, such as QIV_SECTION_EXCLUDE,
// stay behind.
constexpr qiv_section_flags inherited_flags =
    QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_READONLY | QIV_SECTION_CODE |
    QIV_SECTION_DATA | QIV_SECTION_HAS_CONTENTS | QIV_SECTION_DEBUGGING;

// A step that no test expects to fail, and that nothing can follow if it does.
template <typename Result>
Result require(Result result, std::string_view step) {
  // The text joins the step with the library's last error, so a failed step must be checked before
  // another library call can replace that error.
  if (!result) throw std::runtime_error{std::string{step} + ": " + qiv_errmsg(qiv_get_error())};
  return result;
}

std::string describe(link_place place) {
  // Gives "a.o(.text+0x1)", or just the file's name when no section is known, and "?" for a
  // missing file.
  const std::string file = place.file != nullptr ? place.file->name : "?";
  if (place.section == nullptr) return file;
  return util::format("%s(%s+0x%x)", file, place.section->name, place.offset);
}

void replace_all(std::string& text, std::string_view old, const std::string& replacement) {
  // The search resumes after the replacement, so a replacement that contains the old text is not
  // replaced again.
  for (size_t at = 0; (at = text.find(old, at)) != std::string::npos; at += replacement.size()) {
    text.replace(at, old.size(), replacement);
  }
}

// ".text$x" gives ".text". Without a '$' find returns npos, and substr then takes the whole name.
std::string_view group_of(std::string_view name) { return name.substr(0, name.find('$')); }

}  // namespace

Link::Link(LinkOptions options) : options_(std::move(options)) {
  output_.reset(require(qiv_openw(scratch_.path(output_name), options_.target), "open the output"));
  // Replaced before the format is set and the symbol table made, so that both are done with the
  // test's own target.
  if (options_.vector != nullptr) output_->target = options_.vector;
  require(qiv_set_format(*output_, qiv_format::object), "set the format");
  qiv_set_arch_mach(*output_, qiv_architecture::i386, 0);
  output_->flags |= options_.relocatable ? QIV_FILE_HAS_RELOCS : QIV_FILE_EXECUTABLE;

  context.callback_table = this;
  context.output_file = output_.get();
  if (options_.relocatable) context.output_kind = link_output_kind::relocatable;
  context.symbol_table =
      require(output_->target->_link_hash_table_create(*output_), "make the symbol table");
  // Made last: if an earlier step throws, the destructor does not run, and no table is left behind
  // that it should have freed.
  require(qiv_section_already_linked_table_init(), "make the link-once table");
}

Link::~Link() { qiv_section_already_linked_table_free(); }

qiv_file& Link::open(const std::string& name, std::string_view bytes, const qiv_target* target) {
  // The vector holds owning pointers, so this reference stays good when later files make the
  // vector grow.
  qiv_file& file = *inputs_.emplace_back(open_bytes(std::string{bytes}, target));
  file.name = name;
  // Archives start with "!<arch>" or, when thin, "!<thin>".
  const bool is_archive = bytes.starts_with("!<");
  require(qiv_check_format(file, is_archive ? qiv_format::archive : qiv_format::object), name);
  return file;
}

bool Link::add(qiv_file& file) {
  file.is_linker_input = true;
  // An archive is not itself an input of the layout. Its members are enlisted one by one in
  // on_archive_member.
  if (file.format == qiv_format::object) enlist(file);
  return file.target->_link_add_symbols(file, context);
}

bool Link::add(OwnedFile file) { return add(*inputs_.emplace_back(std::move(file))); }

// chain_end_ points at the null link that ends the chain. The exchange moves it to this object's
// own link, and the assignment stores the object in the old one. The first object therefore lands
// in context.input_chain. Enlisting an object twice would tie the chain into a loop.
void Link::enlist(qiv_file& object) {
  *std::exchange(chain_end_, &object.next_link_input) = &object;
  for (qiv_section& section : object.sections()) {
    object.target->_section_already_linked(object, section, context);
  }
}

// The sets live in a deque because adding to its end does not move the earlier ones, whose
// addresses have been handed out.
qiv_hash_table* Link::name_set(const std::vector<std::string>& names) {
  qiv_hash_table& set = name_sets_.emplace_back();
  require(qiv_hash_table_init(set, qiv_hash_newfunc<>), "make a set of names");
  for (const std::string& name : names) qiv_hash_lookup(set, name, qiv_lookup::create_copy);
  return &set;
}

qiv_link_hash_entry* Link::entry(std::string_view name) const {
  return qiv_link_hash_lookup(context.symbol_table, name, qiv_lookup::find, link_follow::yes);
}

// Works only after the layout, which sets the output section, offset and address that the sum is
// made of. An undefined symbol throws.
qiv_vma Link::address_of(std::string_view name) const {
  const Entry* found = entry(name);
  require(found != nullptr && found->is_defined(), "find " + std::string{name});
  return qiv_output_address(*found->def_section) + found->def_value;
}

void Link::lay_out() {
  if (std::exchange(laid_out_, true)) return;
  // Common symbols are allocated before the inputs are gathered, so that the space they get is
  // laid out too. A relocatable link leaves them common.
  qiv_link_hash_traverse(*context.symbol_table, [&](Entry& symbol) {
    return options_.relocatable || symbol.kind != qiv_link_hash_type::common ||
           require(output_->target->_define_common_symbol(*output_, context, symbol), symbol.key);
  });

  std::vector<qiv_section*> inputs;
  for (qiv_file& file : context.inputs()) {
    for (qiv_section& section : file.sections()) {
      // A section that already has an output section was settled earlier, by the link-once check
      // or by the test, and keeps it.
      if (section.output_section != nullptr ||
          (options_.leaves_out_empty_sections && section.size == 0)) {
        continue;
      }
      // Placing happens before the sort, so output sections are made in the order in which the
      // inputs first need them.
      place(*inputs.emplace_back(&section));
    }
  }
  const auto suffix = [](const qiv_section* of) {
    return of->name.substr(group_of(of->name).size());
  };
  // Only the part from the '$' is compared: ".text$b", ".text", ".text$a" become ".text",
  // ".text$a", ".text$b". The sort is stable, so equal suffixes stay in link order. Mixing the
  // groups does no harm, since make_orders picks out the inputs of one output section at a time.
  std::stable_sort(inputs.begin(), inputs.end(),
                   [&](const auto* a, const auto* b) { return suffix(a) < suffix(b); });
  for (qiv_section& section : output_->sections()) make_orders(section, inputs);
  assign_addresses();
  // Needs the addresses just assigned.
  if (!options_.entry.empty()) output_->start_address = address_of(options_.entry);
}

void Link::place(qiv_section& input) {
  const bool holds_commons = input.name == "COMMON";
  // A relocatable link drops the space for commons, which stay symbols there, and a final link
  // drops excluded sections. With the absolute section as their output they match no section in
  // make_orders.
  if (options_.relocatable ? holds_commons : input.flags.has(QIV_SECTION_EXCLUDE)) {
    input.output_section = &qiv_absolute_section;
    return;
  }
  std::string_view name = options_.relocatable ? input.name : group_of(input.name);
  name = *qiv_copy_string(*output_, holds_commons ? ".bss" : name);
  qiv_section& section = *require(qiv_make_section_old_way(*output_, name), name);
  // Inputs of one name meet in one output section: their flags add up and the strictest alignment
  // wins, so powers 2 and 4 give 4, or 16 bytes.
  section.flags |= input.flags & inherited_flags;
  section.alignment_power = std::max(section.alignment_power, input.alignment_power);
  input.output_section = &section;
}

// section.size serves as the running end of the section. With size 5 and an input of alignment
// power 2, the input goes to offset 8, and a data order of 3 zero bytes fills the gap.
void Link::make_orders(qiv_section& section, const std::vector<qiv_section*>& inputs) {
  section.output_section = &section;
  const bool has_contents = section.flags.has(QIV_SECTION_HAS_CONTENTS);
  for (qiv_section* input : inputs) {
    if (input->output_section != &section) continue;
    input->output_offset = util::align_up(section.size, 1U << input->alignment_power);
    if (const qiv_size gap = input->output_offset - section.size; gap != 0 && has_contents) {
      append_order(section.name, link_order_type::data, gap).pattern = gap_fill;
    }
    // Without contents no order covers the gap, so the size has to step over it here. Otherwise
    // the order has already raised it to this value.
    section.size = input->output_offset;

    // Only a format's own linker has a use for an order without contents: it finds its inputs so.
    const bool is_native = context.symbol_table->table_kind != link_table_kind::generic &&
                           input->owner->target->flavour == output_->target->flavour;
    if (has_contents || is_native) {
      append_order(section.name, link_order_type::indirect, input->size).input_section = input;
    } else {
      // append_order would have added the size; without an order it is added here.
      section.size += input->size;
    }
  }
}

// With base and alignment both 0x1000, a first section of 0x234 bytes ends at 0x1234 and the next
// starts at 0x2000. A given address is taken as it is, unaligned if need be, and later sections
// follow on from it. Sections that are not loaded get an address only if one is given.
void Link::assign_addresses() {
  qiv_vma next = options_.base;
  for (qiv_section& section : output_->sections()) {
    const auto given = options_.addresses.find(std::string{section.name});
    if (given != options_.addresses.end()) {
      next = given->second;
    } else if (options_.relocatable || !section.flags.has(QIV_SECTION_ALLOC)) {
      continue;
    } else {
      next =
          util::align_up(next, std::max(options_.section_alignment, 1U << section.alignment_power));
    }
    section.vma = section.lma = next;
    section.vma_fixed = true;
    next += section.size;
  }
}

link_order& Link::append_order(std::string_view section_name, link_order_type type, qiv_size size) {
  qiv_section& section = *require(qiv_get_section_by_name(*output_, section_name), section_name);
  link_order& order = *require(qiv_new_link_order(*output_, section), "make a link order");
  order.type = type;
  // The old size becomes the order's offset and the section grows by the new bytes: an order of 4
  // on a section of 8 sits at 8 and leaves 12.
  order.offset = std::exchange(section.size, section.size + size);
  order.size = size;
  return order;
}

bool Link::final_link() {
  lay_out();
  // The optional remembers a failure as well as a success, so the format's linker is not run a
  // second time.
  if (!linked_) linked_ = output_->target->_final_link(*output_, context);
  return *linked_;
}

std::optional<std::string> Link::finish() {
  if (!final_link()) return std::nullopt;
  // The table was created for the output that is about to be closed, so the context must not refer
  // to it afterwards. The output is handed over by the close, so finish is called once, and
  // output() is not used after it.
  context.symbol_table = nullptr;
  if (!qiv_close(std::move(output_))) return std::nullopt;
  return scratch_.read(output_name);
}

qiv_file* Link::on_archive_member(Context&, qiv_file& member, std::string_view name) {
  events.push_back(util::format("member %s for %s", member.name, name));
  // The member joins the end of the chain, so lay_out finds it among the inputs like any object
  // that was added directly.
  enlist(member);
  return &member;
}

void Link::on_duplicate_definition(Context&, Entry& entry, Place place) {
  events.push_back(util::format("duplicate %s in %s", entry.key, place.file->name));
}

void Link::on_common_conflict(Context&, Entry& entry, qiv_file& file, qiv_link_hash_type newcomer,
                              qiv_size size) {
  const std::string what = newcomer == qiv_link_hash_type::common    ? util::format("size %u", size)
                           : newcomer == qiv_link_hash_type::defined ? "a definition"
                                                                     : "an alias";
  events.push_back(util::format("common %s meets %s in %s", entry.key, what, file.name));
}

void Link::on_set_element(Context&, Entry& entry, qiv_reloc_code, Place place) {
  events.push_back(util::format("set %s gets %s", entry.key, describe(place)));
}

void Link::on_constructor_name(Context&, bool is_constructor, std::string_view name, Place) {
  events.push_back(util::format("%s %s", is_constructor ? "constructor" : "destructor", name));
}

void Link::on_warning(Context&, std::string_view text, std::string_view name, Place place) {
  events.push_back(util::format("warning on %s in %s: %s", name, describe(place), text));
}

void Link::on_undefined_symbol(Context&, std::string_view name, Place place, bool) {
  events.push_back(util::format("undefined %s at %s", name, describe(place)));
}

void Link::on_reloc_overflow(Context&, Entry* entry, std::string_view name,
                             std::string_view howto_name, qiv_vma, Place place) {
  events.push_back(util::format("overflow of %s against %s at %s", howto_name,
                                entry != nullptr ? entry->key : name, describe(place)));
}

void Link::on_reloc_dangerous(Context&, std::string_view message, Place place) {
  events.push_back(util::format("dangerous at %s: %s", describe(place), message));
}

void Link::on_unattached_reloc(Context&, std::string_view name, Place) {
  events.push_back(util::format("unattached %s", name));
}

bool Link::on_notice(Context&, Entry& entry, Entry*, Place, qiv_symbol_flags) {
  events.push_back(util::format("notice %s", entry.key));
  return true;
}

void Link::report(std::string_view format, util::FormatArguments arguments) {
  std::string plain{format};
  // "%P: " comes before "%P", which would otherwise leave its colon and space behind. These marks
  // take no argument, so removing them keeps the remaining conversions in step with the arguments.
  for (const std::string_view mark : {"%X", "%F", "%P: ", "%P", "\n"}) replace_all(plain, mark, "");
  if (plain.starts_with(": ")) plain.erase(0, 2);
  // "%V" does take an argument and becomes a hexadecimal conversion. "%E" takes none, so the error
  // text is put in its place before formatting.
  replace_all(plain, "%V", "%#x");
  replace_all(plain, "%E", qiv_errmsg(qiv_get_error()));
  EXPECT_TRUE(util::append_formatted(events.emplace_back(), plain, arguments)) << format;
}

}  // namespace tests
