/*
 * Runs the ELF code for program properties and compressed sections on files that exist only in
 * memory, with two made-up backends, one narrow and one wide. Notes are parsed into each file's
 * property list, merged along the chain of link inputs, written to the output and converted to the
 * wide layout. parse_features and merge_features are the processor's hooks in that path. The last
 * test takes a compressed section from the narrow class to the wide one and expands it there.
 */
#include <gtest/gtest.h>

#include "object-library/core/elf/compression_header.h"
#include "object-library/core/elf/program_properties.h"
#include "object-library/link/context.h"
#include "tests/object-library/core/bare_file.h"
#include "tests/support/hex.h"
#include "tests/support/objects.h"

namespace qiv {
namespace {

using namespace tests;

// The made-up processor has one property: features, of which a link keeps those that all inputs
// have.
constexpr uint32_t features = 0xc0000000;

// A type that is ignored here is reported as unsupported, yet the note is accepted. The size is
// checked before the property is looked up, so a corrupt record leaves nothing in the list.
elf_property_kind parse_features(qiv_file& file, uint32_t type, Bytes data) {
  if (type != features) return elf_property_kind::ignored;
  if (data.size() != 4) return elf_property_kind::corrupt;
  elf_property& property = _qiv_elf_get_property(file, type, 4);
  property.value = data[0];
  return property.kind = elf_property_kind::number;
}

// Either pointer may be null, when that side lacks the property. A missing other counts as 0, so 3
// merged with nothing becomes 0 and the property is marked removed.
bool merge_features(qiv_link_context&, qiv_file&, elf_property* kept, elf_property* other) {
  if (kept == nullptr) return false;
  kept->value &= other != nullptr ? other->value : 0;
  if (kept->value == 0) kept->kind = elf_property_kind::removed;
  return true;
}

constexpr elf_backend narrow_backend{{}, false, parse_features, merge_features};
constexpr elf_backend wide_backend{{}, true};

OwnedFile elf_file(const char* name, bool wide = false) {
  // bare_file stores the address of the target, so both targets must be static to outlive this
  // call.
  static constexpr qiv_target narrow_target{.flavour = qiv_flavour::elf,
                                            .backend_data = &narrow_backend};
  static constexpr qiv_target wide_target{.flavour = qiv_flavour::elf,
                                          .backend_data = &wide_backend};
  OwnedFile file = bare_file(qiv_direction::write, wide ? wide_target : narrow_target);
  file->name = name;
  file->format_data = qiv_new<elf_file_data>(*file);
  return file;
}

// The descriptor is a run of little-endian records: a four-byte type, a four-byte data size, then
// the data. The note's own header is left out.
bool parse(qiv_file& file, const std::string& descriptor) {
  return _qiv_elf_parse_zem_properties(file, elf_property_note_type,
                                       util::as_bytes(from_hex(descriptor)));
}

TEST(ProgramProperties, DamagedNotesAreReported) {
  const struct {
    const char *descriptor, *report;
    bool accepted = false;
  } cases[] = {
      {"01000000", "corrupt ZEM_PROPERTY_TYPE (5) size: 0x4"},
      {"02000000 00000000 01000000 08000000",
       "corrupt ZEM_PROPERTY_TYPE (5) type (0x1) datasz: 0x8"},
      {"01000000 00000000", "corrupt stack size: 0x0"},
      {"02000000 01000000 00000000", "corrupt no copy on protected size: 0x1"},
      {"010000c0 00000000", "unsupported ZEM_PROPERTY_TYPE (5) type: 0xc0000001", true},
  };
  LibraryReports reports;
  for (const auto& c : cases) {
    const OwnedFile file = elf_file("a.o");
    EXPECT_EQ(parse(*file, c.descriptor), c.accepted);
    EXPECT_EQ(reports.take(), Lines{std::string{"warning: a.o: "} + c.report});
    EXPECT_TRUE(elf_data(*file).properties.empty());
  }
}

TEST(ProgramProperties, AreMergedWrittenAndConverted) {
  struct MapFile : qiv_link_callbacks {
    // Only the format is kept, so the lines below show which message came and not its values.
    void map_information(std::string_view format, util::FormatArguments) override {
      lines.emplace_back(format);
    }
    Lines lines;
  } map;
  const OwnedFile a = elf_file("a.o"), b = elf_file("b.o"), c = elf_file("c.o"),
                  output = elf_file("out");
  ASSERT_TRUE(parse(*a, "000000c0 04000000 03000000  01000000 04000000 00100000"));
  ASSERT_TRUE(parse(*b, "01000000 04000000 00200000  02000000 00000000"));
  ASSERT_TRUE(parse(*c, "01000000 04000000 00080000  000000c0 04000000 01000000"));
  // The order of the chain decides the messages. With b, the stack size rises from 0x1000 to
  // 0x2000 and the features go, as b has none. With c, 0x800 changes nothing, and the features of
  // c are dropped because they are already gone from the result.
  a->next_link_input = b.get();
  b->next_link_input = c.get();
  qiv_link_context context{
      .callback_table = &map, .output_file = output.get(), .input_chain = a.get()};

  EXPECT_EQ(_qiv_elf_link_setup_zem_properties(context), a.get());
  EXPECT_EQ(map.lines, (Lines{"\n", "Merging program properties\n", "\n",
                              "Updated property %W (0x%v) to merge %pB (0x%v) and %pB (0x%v)\n",
                              "Removed property %W to merge %pB (0x%v) and %pB (not found)\n",
                              "Removed property %W to merge %pB (not found) and %pB (0x%v)\n"}));
  // The descriptor is 0x14 bytes long: 12 for the stack size and 8 for the property without data.
  EXPECT_EQ(
      section_contents(*output, elf_property_section_name),
      from_hex(
          "04000000 14000000 05000000 5a454d00  01000000 04000000 00200000  02000000 00000000"));

  const OwnedFile wide = elf_file("wide", true);
  const qiv_section& note = *qiv_make_section(*a, elf_property_section_name);
  qiv_buffer contents;
  // The new section and the buffer are both empty, so the bytes come from the merged property list
  // of a. The stack size now takes eight bytes, which makes the descriptor 0x18 long.
  ASSERT_TRUE(qiv_convert_section_contents(*a, note, *wide, contents));
  EXPECT_EQ(util::as_text(contents), from_hex("04000000 18000000 05000000 5a454d00  01000000 "
                                              "08000000 0020000000000000  02000000 00000000"));
  EXPECT_EQ(qiv_convert_section_size(*a, note, *wide, 0), contents.size());
}

TEST(ElfCompression, TheHeaderKeepsTheAlignmentAndFollowsTheClass) {
  const OwnedFile narrow = elf_file("narrow"), wide = elf_file("wide", true);
  narrow->flags.set(QIV_FILE_COMPRESS | QIV_FILE_COMPRESS_GABI);
  elf_section_data data;
  qiv_section& section =
      *qiv_make_section_with_flags(*narrow, ".debug_info", QIV_SECTION_HAS_CONTENTS);
  section.format_data = &data;
  section.size = 1000;
  section.alignment_power = 4;
  const std::string text(section.size, 'x');
  ASSERT_TRUE(qiv_compress_section(*narrow, section, util::as_bytes(text)));
  // After the type come the size, 0x3e8 = 1000, and the alignment, 1 << 4 = 0x10.
  EXPECT_EQ(to_hex(section.contents.first(12)), "01 00 00 00 e8 03 00 00 10 00 00 00");

  qiv_buffer contents;
  // Conversion works in place, so the buffer must first hold the compressed bytes. The ELF header
  // grows from 12 to 24 bytes.
  ASSERT_TRUE(contents.append(section.contents) &&
              qiv_convert_section_contents(*narrow, section, *wide, contents));
  EXPECT_EQ(contents.size(), qiv_convert_section_size(*narrow, section, *wide, section.size));

  qiv_section& stored =
      *qiv_make_section_with_flags(*wide, ".debug_info", QIV_SECTION_HAS_CONTENTS);
  stored.format_data = &data;
  stored.size = static_cast<qiv_size>(contents.size());
  // The contents must be stored first, because the status is worked out from the header in them.
  ASSERT_TRUE(qiv_set_section_contents(*wide, stored, contents) &&
              qiv_init_section_decompress_status(*wide, stored));
  // Nothing here set this on the wide section; it was recovered from the header.
  EXPECT_EQ(stored.alignment_power, 4U);
  EXPECT_EQ(section_contents(*wide, ".debug_info"), text);
}

}  // namespace
}  // namespace qiv
