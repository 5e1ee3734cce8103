// The note's descriptor is a list of {type, size, data}, each padded to the size of an address.

#include "object-library/core/elf/program_properties.h"

#include <algorithm>

#include "object-library/link/context.h"

namespace qiv {
namespace {

// Reads program properties from the notes of ELF inputs, merges them at link time and writes the
// result as one note. Parsing fills a list for each file, ordered by type. The link setup picks
// the first ELF input that has properties, merges the other inputs into its list one by one and
// gives the output a section made from it. Conversion between 32-bit and 64-bit files uses the
// same writer on the parsed list, so `note_size` and `elf_write_zem_properties` must agree on the
// layout.
constexpr std::string_view note_owner = "ZEM";
// Three numbers of four bytes, then the owner's three letters with their terminator: 12 + 4.
constexpr uint32_t note_header_size = 16;
constexpr uint32_t property_header_size = 8;

bool is_processor_specific(uint32_t type) { return type >= 0xc0000000 && type <= 0xdfffffff; }
bool is_removed(const elf_property& property) {
  return property.kind == elf_property_kind::removed;
}

// False when the property is damaged.
bool parse_property(qiv_file& file, uint32_t note_type, uint32_t type, util::ByteReader data) {
  const auto size = static_cast<uint32_t>(data.size());
  if (type == elf_property_stack_size) {
    if (size != elf_address_size(file)) {
      _qiv_error_handler("warning: %pB: corrupt stack size: 0x%x", file, size);
      return false;
    }
  } else if (type == elf_property_no_copy_on_protected) {
    if (size != 0) {
      _qiv_error_handler("warning: %pB: corrupt no copy on protected size: 0x%x", file, size);
      return false;
    }
    elf_data(file).has_no_copy_on_protected = true;
  } else {
    // Without a parser of the processor's own, the property counts as ignored. That brings a
    // warning but still succeeds, so the rest of the note is read; only `corrupt` makes the caller
    // give up.
    const auto parse = is_processor_specific(type) ? elf_backend_of(file).parse_property : nullptr;
    const auto kind =
        parse != nullptr ? parse(file, type, data.rest()) : elf_property_kind::ignored;
    if (kind == elf_property_kind::ignored) {
      _qiv_error_handler("warning: %pB: unsupported ZEM_PROPERTY_TYPE (%ld) type: 0x%x", file,
                         note_type, type);
    }
    return kind != elf_property_kind::corrupt;
  }
  elf_property& property = _qiv_elf_get_property(file, type, size);
  property.value = elf_read_number(file, data, size);
  property.kind = elf_property_kind::number;
  return true;
}

bool elf_merge_zem_properties(qiv_link_context& context, qiv_file& file, elf_property* kept,
                              elf_property* other) {
  // At least one of the two must be given.
  const uint32_t type = kept != nullptr ? kept->type : other->type;
  if (const auto merge = elf_backend_of(file).merge_properties;
      merge != nullptr && is_processor_specific(type)) {
    return merge(context, file, kept, other);
  }
  // The generic code can merge only these two types. Any other in a list, including a processor's
  // own when the backend has no merge function, ends the program.
  if (type != elf_property_stack_size && type != elf_property_no_copy_on_protected) _qiv_abort();
  // A property that only the first file has stays unchanged, and one that only the other has is
  // taken over.
  if (kept == nullptr || other == nullptr) return kept == nullptr;
  // The larger value wins: 0x1000 merged with 0x4000 gives 0x4000, and an equal value is no
  // change.
  if (other->value <= kept->value) return false;
  kept->value = other->value;
  return true;
}

// Merges the properties of one input into the list of the first file, which gathers the result
// over all inputs.
class PropertyMerge {
 public:
  PropertyMerge(qiv_link_context& context, qiv_file& first, qiv_file& input)
      : context_(context), first_(first), input_(input) {}

  void elf_merge_zem_property_list() {
    elf_property_list& kept = elf_data(first_).properties;
    // A copy, because matched entries are taken out of it below while the input keeps its own
    // list. An input of another family takes part as one without properties.
    elf_property_list others = is_elf(input_) ? elf_data(input_).properties : elf_property_list{};
    for (auto& [type, property] : kept) {
      // The extracted entry lives until the end of this round, which keeps the pointer passed on
      // valid. What is left in `others` after the loop are the types that only the input has.
      auto other = others.extract(type);
      merge_into(property, other ? &other.mapped() : nullptr);
    }
    // Removed entries are erased only now, since erasing the current one inside the loop would
    // break the iteration.
    std::erase_if(kept, [](const auto& entry) { return is_removed(entry.second); });

    for (auto& [type, property] : others) {
      // Saved for the message, as a processor's merge function may change the property.
      const uint64_t value = property.value;
      if (elf_merge_zem_properties(context_, first_, nullptr, &property) && !is_removed(property)) {
        kept[type] = property;
        if (type == elf_property_no_copy_on_protected)
          elf_data(first_).has_no_copy_on_protected = true;
      } else {
        context_.map_information("Removed property %W to merge %pB (not found) and %pB (0x%v)\n",
                                 type, first_, input_, value);
      }
    }
  }

 private:
  void merge_into(elf_property& kept, elf_property* other) {
    // The merge changes `kept` in place, and the messages need the earlier value and kind.
    const elf_property before = kept;
    if (!elf_merge_zem_properties(context_, first_, &kept, other)) return;
    if (is_removed(kept)) return report_removal(before, other);
    if (other != nullptr) {
      context_.map_information("Updated property %W (0x%v) to merge %pB (0x%v) and %pB (0x%v)\n",
                               kept.type, kept.value, first_, before.value, input_, other->value);
    } else {
      context_.map_information("Updated property %W (%v) to merge %pB (0x%v) and %pB (not found)\n",
                               kept.type, kept.value, first_, before.value, input_);
    }
  }

  void report_removal(const elf_property& before, const elf_property* other) const {
    // Only a property of kind `number` has a value worth printing.
    if (before.kind != elf_property_kind::number) {
      constexpr util::FormatText both = "Removed property %W to merge %pB and %pB\n";
      constexpr util::FormatText one = "Removed property %W to merge %pB and %pB (not found)\n";
      context_.map_information(other != nullptr ? both : one, before.type, first_, input_);
    } else if (other != nullptr) {
      context_.map_information("Removed property %W to merge %pB (0x%v) and %pB (0x%v)\n",
                               before.type, first_, before.value, input_, other->value);
    } else {
      context_.map_information("Removed property %W to merge %pB (0x%v) and %pB (not found)\n",
                               before.type, first_, before.value, input_);
    }
  }

  qiv_link_context& context_;
  qiv_file& first_;
  qiv_file& input_;
};

uint32_t stored_size(const qiv_file& output, const elf_property& property) {
  // A stack size is as wide as an address of the output, whatever the input had: 4 bytes read from
  // a 32-bit file are written as 8 in a 64-bit one.
  return property.type == elf_property_stack_size ? elf_address_size(output) : property.data_size;
}

qiv_size note_size(const qiv_file& output, const elf_property_list& properties) {
  uint64_t size = note_header_size;
  for (const auto& [type, property] : properties) {
    if (is_removed(property)) continue;
    // In a 64-bit file a stack size adds 8 + 8 bytes and a property without data adds 8, so a note
    // with both has 16 + 16 + 8 = 40.
    size += property_header_size +
            util::align_up(stored_size(output, property), elf_address_size(output));
  }
  return static_cast<qiv_size>(size);
}

bool give_note(qiv_file& output, const elf_property_list& properties) {
  constexpr auto flags = QIV_SECTION_ALLOC | QIV_SECTION_LOAD | QIV_SECTION_READONLY |
                         QIV_SECTION_DATA | QIV_SECTION_HAS_CONTENTS | QIV_SECTION_IN_MEMORY;
  auto note = elf_write_zem_properties(output, properties);
  // The section only refers to the bytes, so the buffer is moved into an object allocated through
  // the output file and does not end with this function.
  const qiv_buffer* kept = note ? qiv_new<qiv_buffer>(output, std::move(*note)) : nullptr;
  qiv_section* section =
      kept != nullptr ? qiv_make_section_old_way(output, elf_property_section_name) : nullptr;
  if (section == nullptr) return false;
  section->flags |= flags;
  section->contents = kept->bytes();
  section->alignment_power = qiv_log2(elf_address_size(output));
  return qiv_set_section_size(*section, static_cast<qiv_size>(kept->size()));
}

}  // namespace

elf_property& _qiv_elf_get_property(qiv_file& file, uint32_t type, uint32_t data_size) {
  if (!is_elf(file)) _qiv_abort();
  // Creates the entry if the type is new. Its kind is then `unknown`, and the caller has to set
  // it, because the writer ends the program on a kind that is neither `number` nor `removed`.
  elf_property& property = elf_data(file).properties[type];
  property.type = type;
  property.data_size = std::max(property.data_size, data_size);
  return property;
}

bool _qiv_elf_parse_zem_properties(qiv_file& file, uint32_t note_type, Bytes descriptor) {
  const uint32_t alignment = elf_address_size(file);
  util::ByteReader in{descriptor};
  // The test comes before the first property, so an empty descriptor is refused as corrupt too.
  do {
    if (in.remaining() < property_header_size || descriptor.size() % alignment != 0) {
      _qiv_error_handler("warning: %pB: corrupt ZEM_PROPERTY_TYPE (%ld) size: %#lx", file,
                         note_type, descriptor.size());
      return false;
    }
    const auto type = static_cast<uint32_t>(elf_read_number(file, in, 4));
    const uint64_t size = elf_read_number(file, in, 4);
    const util::ByteReader data = in.take(size);
    if (!data.ok()) {
      _qiv_error_handler("warning: %pB: corrupt ZEM_PROPERTY_TYPE (%ld) type (0x%x) datasz: 0x%x",
                         file, note_type, type, size);
    }
    if (!data.ok() || !parse_property(file, note_type, type, data)) {
      // One damaged property discards the file's whole list, including those read before it.
      elf_data(file).properties.clear();
      return false;
    }
    // In a 64-bit file, a property at 0 with 4 bytes of data ends at 12, and the next one begins
    // at 16.
    in.seek(util::align_up(in.position(), alignment));
  } while (!in.at_end());
  return true;
}

qiv_file* _qiv_elf_link_setup_zem_properties(qiv_link_context& context) {
  qiv_file* first = context.input_chain;
  // Inputs before the first one with properties are not lost: the loop below covers the whole
  // chain, and they are merged as files that lack each property.
  while (first != nullptr && (!is_elf(*first) || elf_data(*first).properties.empty()))
    first = first->next_link_input;
  if (first == nullptr || !is_elf(*context.output_file)) return nullptr;

  context.map_information("\n");
  context.map_information("Merging program properties\n");
  context.map_information("\n");
  for (qiv_file& input : context.inputs()) {
    if (&input != first) PropertyMerge{context, *first, input}.elf_merge_zem_property_list();
  }
  const elf_property_list& merged = elf_data(*first).properties;
  // Null also means that the note could not be made. If the merge removed everything, the first
  // file is returned and no section is added.
  return merged.empty() || give_note(*context.output_file, merged) ? first : nullptr;
}

std::optional<qiv_buffer> elf_write_zem_properties(const qiv_file& output,
                                                   const elf_property_list& properties) {
  auto note = qiv_buffer::create(note_size(output, properties));
  if (!note) return std::nullopt;
  util::ByteWriter out{*note};
  const auto put = [&](size_t size, uint64_t value) { elf_write_number(output, out, size, value); };
  put(4, note_owner.size() + 1);
  // The descriptor's size leaves out the note's header: 40 bytes in all give 24.
  put(4, note->size() - note_header_size);
  put(4, elf_property_note_type);
  out.c_string(note_owner);
  for (const auto& [type, property] : properties) {
    if (is_removed(property)) continue;
    const uint32_t size = stored_size(output, property);
    // Only numbers of these widths can be written, so any other kind or size has to be settled
    // before this point.
    if (property.kind != elf_property_kind::number || (size != 0 && size != 4 && size != 8))
      _qiv_abort();
    put(4, type);
    put(4, size);
    put(size, property.value);
    out.seek(util::align_up(out.position(), elf_address_size(output)));
  }
  return note;
}

qiv_size _qiv_elf_convert_zem_property_size(const qiv_file& input, const qiv_file& output) {
  return note_size(output, elf_data(input).properties);
}

bool _qiv_elf_convert_zem_properties(const qiv_file& input, const qiv_section& section,
                                     const qiv_file& output, qiv_buffer& contents) {
  // The note is built from the parsed properties, not from the old bytes, since widths and padding
  // both differ between the classes.
  auto note = elf_write_zem_properties(output, elf_data(input).properties);
  if (!note) return false;
  contents = std::move(*note);
  // The output section was laid out for the input's form, so its size and alignment must follow
  // the new note.
  if (section.output_section != nullptr) {
    section.output_section->size = static_cast<qiv_size>(contents.size());
    section.output_section->alignment_power = qiv_log2(elf_address_size(output));
  }
  return true;
}

}  // namespace qiv
