/*
 * Tests how debugging information is found when it lives in another file: by name and checksum, by
 * build id, or through the link to a shared supplementary file. The fixture keeps a scratch tree
 * in which the program is bin/app, and candidates are written around it and under a separate
 * global directory. Wrong files are placed as well as right ones, because a file of the right name
 * must still be refused when its contents do not match.
 */
#include "object-library/debug/debug_links.h"

#include <gtest/gtest.h>

#include "object-library/core/recognition.h"
#include "tests/object-library/debug/handmade_dwarf.h"
#include "tests/support/source_lookup.h"
#include "utility-library/file_names.h"

namespace qiv {
namespace {

using namespace tests;

class DebugLinks : public testing::Test {
 protected:
  // The object is written to disk because the searches start from the directory of the opened
  // file. Its format has to be recognized before its sections can be asked for.
  OwnedFile open(const std::string& object) {
    OwnedFile file{qiv_openr(scratch_.write("bin/app", object))};
    EXPECT_TRUE(qiv_check_format(*file, qiv_format::object));
    return file;
  }

  static std::string stripped_object(SectionSpec link) {
    return build_object({.sections = {{".text", code_flags, "code"}, std::move(link)}});
  }

  // Builds an object that points at the given file. A second section of the kind is refused, and
  // filling one in from a directory fails because there is no file content to take a checksum of;
  // the later call can still fill the same section.
  std::string object_linked_to(const std::string& debug_file) {
    ObjectBuilder builder{{.sections = {{".text", code_flags, "code"}}}};
    qiv_section* section = qiv_create_zem_debuglink_section(builder.file(), debug_file);
    EXPECT_EQ(qiv_create_zem_debuglink_section(builder.file(), debug_file), nullptr);
    EXPECT_FALSE(qiv_fill_in_zem_debuglink_section(builder.file(), *section, scratch_.directory()));
    EXPECT_TRUE(qiv_fill_in_zem_debuglink_section(builder.file(), *section, debug_file));
    return builder.finish().value();
  }

  Scratch scratch_;
  // Declared after the scratch directory because its value is computed from it.
  const std::string global_ = scratch_.path("global");
};

TEST_F(DebugLinks, TheCandidatesAreTriedInOrderAndByChecksum) {
  const OwnedFile file = open(object_linked_to(scratch_.write("made/app.debug", "123456789")));
  // Only the last part of the path is stored. "app.debug" and its terminator take 10 bytes and are
  // padded to 12, then follows the CRC-32 of "123456789", 0xcbf43926, with the lowest byte first.
  EXPECT_EQ(to_hex(section_contents(*file, ".zem_debuglink")),
            "61 70 70 2e 64 65 62 75 67 00 00 00 26 39 f4 cb");

  const std::string mirrored = "global" + util::canonical_path(scratch_.path("bin")) + "/app.debug";
  std::optional<std::string> best;
  // The places are listed from the last one tried to the first. A file with the wrong checksum in
  // a better place must not hide the match found so far; once its contents are right, it takes
  // over.
  for (const std::string& place : Lines{mirrored, "bin/.debug/app.debug", "bin/app.debug"}) {
    scratch_.write(place, "another file");
    EXPECT_EQ(qiv_follow_zem_debuglink(*file, global_), best);
    best = scratch_.write(place, "123456789");
    EXPECT_EQ(qiv_follow_zem_debuglink(*file, global_), best);
  }
}

TEST_F(DebugLinks, ALinkToSomethingEndlessOrACutOffLinkLeadsNowhere) {
  ASSERT_EQ(mkfifo(scratch_.path("pipe").c_str(), 0600), 0);
  // Opening the pipe would wait for a writer and reading /dev/zero would not end, so neither may
  // be opened as an ordinary file. The third link has no terminator, and the fourth ends right
  // behind it, with no bytes left for a checksum.
  const std::string links[] = {std::string{"../pipe\0abcd", 12},
                               "../../../../../dev/zero" + std::string(5, '\0'), "no end to it",
                               std::string{"no room\0", 8}};
  for (const std::string& link : links) {
    EXPECT_FALSE(
        qiv_follow_zem_debuglink(*open(stripped_object({".zem_debuglink", debug_flags, link}))));
    EXPECT_EQ(qiv_follow_zem_debugaltlink(
                  *open(stripped_object({".zem_debugaltlink", debug_flags, link}))),
              std::nullopt);
  }
}

TEST_F(DebugLinks, ABuildIdNamesAFileThatMustCarryItToo) {
  const auto with_note = [](const std::string& id_size, const std::string& id) {
    // A note begins with three little-endian words, the size of the name, the size of the id and
    // the type 3, followed by the name "ZEM" with its terminator and then the id.
    const std::string note = from_hex("04000000" + id_size + "03000000 5a454d00" + id);
    return stripped_object({".note.zem.build-id", debug_flags, note});
  };
  const std::string id = "abcdef" + std::string(34, '0');
  // The first byte of the id names the directory and the other 19 name the file.
  const std::string place = "global/.build-id/ab/" + id.substr(2) + ".debug";
  const OwnedFile file = open(with_note("14000000", id));
  // A file in the right place that carries another id is passed over, and accepted once its note
  // matches.
  scratch_.write(place, with_note("14000000", std::string(40, '1')));
  EXPECT_EQ(qiv_follow_build_id_debuglink(*file, global_), std::nullopt);
  const std::string path = scratch_.write(place, with_note("14000000", id));
  EXPECT_EQ(qiv_follow_build_id_debuglink(*file, global_), path);

  // The first note claims 21 bytes where 20 follow, the second holds an id of only three. Both
  // count as malformed, which is a different error from having no note at all.
  for (const std::string& damaged : {with_note("15000000", id), with_note("03000000", "abcdef")}) {
    EXPECT_EQ(get_build_id(*open_object(damaged)), nullptr);
    EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
  }
  EXPECT_EQ(get_build_id(*open_object(build_object({}))), nullptr);
  EXPECT_EQ(qiv_get_error(), qiv_error::no_debug_section);
}

TEST_F(DebugLinks, TheDwarfReaderFollowsBothKindsOfLink) {
  // At 0x10 of its unit section stands the function, behind 11 bytes of length and header, the
  // abbreviation number and the four-byte line offset. Its name is the string at 0, and "/src"
  // follows at 7.
  const HandmadeDwarf shared{
      .function_attributes = "030e",
      .function_values = "00000000",
      .more_sections = {{".debug_str", debug_flags, std::string{"shared\0/src\0", 12}}}};
  // Takes the directory from string 7 of the shared file and the function from its entry at 0x10.
  // Only the line table is its own.
  const HandmadeDwarf own{
      .unit_attributes = "1017 1ba13e",
      .unit_values = "00000000 07000000",
      .function_attributes = "31a03e",
      .function_values = "10000000",
      .more_sections = {{".zem_debugaltlink", debug_flags, std::string{"shared\0id", 9}}}};
  scratch_.write("bin/.debug/shared", build_object(shared.object()));
  const std::string debug_file = scratch_.write("bin/.debug/app.debug", build_object(own.object()));
  // The program leads to app.debug by checksum and that file leads on to "shared" beside it, so
  // the answer combines all three.
  EXPECT_EQ(SourceLookup{open(object_linked_to(debug_file))}.at(0), "shared /src/a.c:7");
}

}  // namespace
}  // namespace qiv
