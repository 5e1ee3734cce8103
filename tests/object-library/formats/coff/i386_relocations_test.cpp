/*
 * Checks the i386 relocation kinds from lookup to use: found by code or by name, translated from
 * another format's kinds, applied to the bytes of a section, and given their addend in a link.
 * Tables of cases drive the first three tests, and the last one asks through a lambda that also
 * checks the error state. The objects are built in memory, with image bases, section addresses and
 * symbol values chosen so that each term can be recognised in the result.
 */
#include "object-library/formats/coff/i386_relocations.h"

#include "object-library/link/link_hash_table.h"
#include "tests/object-library/formats/coff/coff_fixture.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

TEST(I386Relocations, AreFoundByCodeAndByName) {
  LibraryReports reports;
  const ObjectBuilder object;
  const struct {
    qiv_reloc_code code;
    const char* name;
    uint32_t type, size;
    // True for kinds that store an absolute address, which must change when the image is loaded
    // elsewhere. Distances, and offsets from the image base or from a section, stay right when the
    // image moves.
    bool needs_base_reloc;
  } cases[] = {
      {QIV_RELOC_32, "DIR32", 6, 4, true},
      {QIV_RELOC_RVA, "rva32", 7, 4, false},
      {QIV_RELOC_32_SECREL, "secrel32", 11, 4, false},
      {QIV_RELOC_8, "8", 15, 1, true},
      {QIV_RELOC_16, "16", 16, 2, true},
      {QIV_RELOC_8_PCREL, "disp8", 18, 1, false},
      {QIV_RELOC_16_PCREL, "disp16", 19, 2, false},
      {QIV_RELOC_32_PCREL, "disp32", 20, 4, false},
  };
  for (const auto& each : cases) {
    const reloc_howto& howto = *qiv_reloc_type_lookup(object.file(), each.code);
    EXPECT_EQ(&howto, qiv_reloc_name_lookup(object.file(), each.name));
    EXPECT_EQ(howto.type, each.type);
    EXPECT_EQ(qiv_get_reloc_size(howto), each.size);
    EXPECT_EQ(pe_data(object.file()).needs_base_reloc(howto), each.needs_base_reloc);
  }
  // The name "32" is a kind of its own, number 17. The code QIV_RELOC_32 gives DIR32, number 6,
  // instead.
  EXPECT_EQ(qiv_reloc_name_lookup(object.file(), "32")->type, 17U);
  EXPECT_EQ(qiv_reloc_name_lookup(object.file(), ""), nullptr);
  for (const qiv_reloc_code code : {QIV_RELOC_NONE, QIV_RELOC_64}) {
    // Cleared first, so that bad_value can only come from the lookup that follows.
    qiv_set_error(qiv_error::no_error);
    EXPECT_EQ(qiv_reloc_type_lookup(object.file(), code), nullptr);
    EXPECT_EQ(qiv_get_error(), qiv_error::bad_value);
  }
  EXPECT_THAT(reports.take(), IsEmpty());
}

// A copy brings the descriptions of another format, whose numbers mean something else here.
TEST(I386Relocations, AnotherFormatsKindsAreWrittenAsTheirOwn) {
  LibraryReports reports;
  const ObjectBuilder object;
  const ObjectBuilder aout{{}, target_named("a.out-emx")};
  const struct {
    const char* name;
    std::optional<uint32_t> type;
  } cases[] = {
      {"32", 6},
      {"16", 16},
      {"8", 15},
      {"DISP32", 20},
      {"DISP16", 19},
      {"DISP8", 18},
      {"BASE32", std::nullopt},  // counts from the global offset table
  };
  for (const auto& each : cases) {
    const reloc_howto* foreign = qiv_reloc_name_lookup(aout.file(), each.name);
    ASSERT_NE(foreign, nullptr) << each.name;
    const reloc_howto* own = coff_i386_howto_for(object.file(), *foreign);
    EXPECT_EQ(own != nullptr ? std::optional{own->type} : std::nullopt, each.type) << each.name;
  }
  EXPECT_EQ(reports.take(), Lines{"test.o: cannot represent relocation type BASE32"});
  // A kind that already belongs to this format comes back as the same description. The name "32"
  // shows the difference: the foreign kind became 6, while the format's own stays as it is.
  const reloc_howto& own32 = *qiv_reloc_name_lookup(object.file(), "32");
  EXPECT_EQ(coff_i386_howto_for(object.file(), own32), &own32);
}

// The field holds 0x1234ffff and the addend is 2. "16" gives 0xffff + 2 = 0x0001 with the carry
// dropped, and "rva32" also takes off the image base: 0x12350001 - 0x100 = 0x1234ff01. In the
// final cases "dir32" takes 2 away for the plain symbol, adds 2 - 0x10 for the weak one and adds 2
// for the common one.
TEST(I386Relocations, TheAddendMovesIntoTheField) {
  const ObjectBuilder object{{{{".data", data_flags, "1234"}},
                              {{"plain", ".data", 0x10},
                               {"weak", ".data", 0x10, QIV_SYMBOL_WEAK},
                               {"common", "*COM*", 8}}}};
  pe_data(object.file()).optional_header.image_base = 0x100;
  const struct {
    const char* kind;
    const char* symbol;
    bool is_final;
    uint32_t address;
    const char* expected;
  } cases[] = {
      {"16", "plain", false, 0, "01 00 34 12"},    {"rva32", "plain", false, 0, "01 ff 34 12"},
      {"dir32", "plain", true, 0, "fd ff 34 12"},  {"dir32", "weak", true, 0, "f1 ff 34 12"},
      {"dir32", "common", true, 0, "01 00 35 12"}, {"DISP16", "plain", true, 2, "ff ff 32 12"},
      {"dir32", "plain", false, 1, nullptr},
  };
  for (const auto& each : cases) {
    uint8_t contents[] = {0xff, 0xff, 0x34, 0x12};
    qiv_reloc reloc{nullptr, each.address, 2, qiv_reloc_name_lookup(object.file(), each.kind)};
    std::string_view message;
    // A null output file means a final link. At address 1 a four-byte field would run past the
    // four bytes, so the call must report that and leave them untouched.
    const qiv_reloc_status status = reloc.howto->special_function(
        object.file(), reloc, object.symbol(each.symbol), {contents}, object.section(".data"),
        each.is_final ? nullptr : &object.file(), message);
    EXPECT_EQ(status, each.expected ? qiv_reloc_status::proceed : qiv_reloc_status::out_of_range);
    EXPECT_EQ(to_hex(contents), each.expected ? each.expected : "ff ff 34 12") << &each - cases;
  }
}

TEST(I386Relocations, ALinkGetsTheAddendOfEachKind) {
  const ObjectBuilder output{
      {{{"code", code_flags, "", {}, 0x401000}, {"tls", {}, "", {}, 0x403000}}}};
  pe_data(output.file()).optional_header.image_base = 0x400000;
  const OwnedFile input = open_object(build_object({{{".text", code_flags, "", {}, 0x20}}}));
  qiv_section& text = *input->first_section;
  // Section-relative kinds count from the output section, so without this the local symbol would
  // have no address to count from.
  text.output_section = &output.section("code");

  const auto addend = [&](uint16_t type, const coff_symbol_entry* symbol,
                          const qiv_link_hash_entry* entry = nullptr) -> std::optional<int32_t> {
    qiv_set_error(qiv_error::no_error);
    const auto found = coff_i386_link_howto(text, {.type = type}, entry, symbol);
    EXPECT_EQ(qiv_get_error(), found ? qiv_error::no_error : qiv_error::bad_value);
    return found ? std::optional{static_cast<int32_t>(found->addend)} : std::nullopt;
  };
  const coff_symbol_entry undefined;
  const coff_symbol_entry local{.value = 8, .section_number = 1};
  // The input has one section, so section 2 cannot be found.
  const coff_symbol_entry lost{.section_number = 2};
  qiv_link_hash_entry definition;
  definition.kind = qiv_link_hash_type::defined;
  definition.def_section = &output.section("tls");

  EXPECT_EQ(addend(6, &local), 0);
  EXPECT_EQ(addend(7, &local), -0x400000);
  EXPECT_EQ(addend(18, &undefined), 0x20 - 1);
  EXPECT_EQ(addend(19, &undefined), 0x20 - 2);
  // The section's own address, less the size of the field, less the value of the symbol that the
  // object defines.
  EXPECT_EQ(addend(20, &local), 0x20 - 4 - 8);
  EXPECT_EQ(addend(11, &local), -0x401000);
  EXPECT_EQ(addend(11, &undefined, &definition), -0x403000);
  EXPECT_EQ(addend(11, nullptr), std::nullopt);
  EXPECT_EQ(addend(11, &lost), std::nullopt);
  EXPECT_EQ(addend(21, &local), std::nullopt);
}

}  // namespace
}  // namespace qiv
