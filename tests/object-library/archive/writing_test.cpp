/*
 * Writes archives through the library and checks them in three ways: byte by byte against a
 * spelt-out layout, by reading them back, and by linking a program with another linker and running
 * it. The files come from input() or from other archives, pass through write_archive() to out.a in
 * the scratch directory, and are read from there. Settings that would make the bytes vary, such as
 * dates and owners, are off unless a test clears the deterministic flag. Some tests copy a target
 * and replace its functions to reach other ways of naming or a slow write.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include "object-library/archive/thin_paths.h"
#include "tests/object-library/archive/archive_fixture.h"
#include "tests/object-library/core/bare_file.h"
#include "tests/support/compile.h"
#include "tests/support/emulator.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using tests::from_hex;

const std::string magic = "!<arch>\n";

class ArchiveWriting : public ArchiveTest {};

TEST_F(ArchiveWriting, CoffStyleByteForByte) {
  const std::string object = object_defining({"_ab", "_c"});
  const auto write = [&] {
    // With its closing slash, "fifteen_letters" fills the 16-byte name field exactly. One letter
    // more goes to the "//" table, where the first name takes 16 + 2 bytes, so the second is
    // "/18". Directories are dropped.
    return archive_of({input("d/fifteen_letters", "odd"), input("sixteen_letters.", object),
                       input("nineteen_letters.txt", "even")});
  };
  // 8 + (60 + 20) + (60 + 40) + (60 + 4) = 0xfc
  const std::string expected = magic +
                               member("/", from_hex("00000002 000000fc 000000fc") + "_ab\0_c\0\0"s,
                                      "0           0     0     0") +
                               member("//", "sixteen_letters./\nnineteen_letters.txt/\n", "") +
                               member("fifteen_letters/", "odd") + member("/0", object) +
                               member("/18", "even");
  EXPECT_EQ(write(), expected);
  // A second run with newly written inputs must give the same bytes, which it would not if a date
  // or owner got in.
  EXPECT_EQ(write(), expected);
}

TEST_F(ArchiveWriting, BsdStyleByteForByte) {
  const std::string object = object_defining({"_ab", "_c"});
  const std::vector members{input("short.o", object), input("sixteen_letters.", "odd")};
  for (qiv_file* file : members) {
    file->target = &bsd_target();
    file->target_was_defaulted = false;
  }
  // 8 + (60 + 32) + (60 + 18) = 0xb2
  EXPECT_EQ(
      archive_of(members, {.target = &bsd_target()}),
      magic +
          member("__.SYMDEF",
                 from_hex("10000000 00000000 b2000000 04000000 b2000000 08000000") + "_ab\0_c\0\0"s,
                 "0           0     0") +
          member("ARFILENAMES/", "sixteen_letters.\n\n", "") + member("short.o", object) +
          member(" 0", "odd"));
}

TEST_F(ArchiveWriting, EachEntryOfTheMapOpensItsMemberInEveryKindOfArchive) {
  // The map takes the global and the common symbol, and leaves out the local and the undefined
  // one.
  const std::string mixed =
      tests::build_object({.sections = {{.name = ".data", .contents = "abcd"}},
                           .symbols = {{"_local", ".data", 0, QIV_SYMBOL_LOCAL},
                                       {"_global", ".data"},
                                       {"_common", "*COM*", 8},
                                       {"_undefined", "*UND*", 0, {}}}});
  for (const qiv_target* target : {&tests::target_named("pe-i386"), &bsd_target()}) {
    for (const bool thin : {false, true}) {
      // The first name merely begins like that of a BSD map and must not be taken for one. The
      // odd-sized, empty and non-object members bring no entries but shift the offsets of those
      // behind them, which z.o at the end would show.
      archive_of({input("__.SYMDEF.txt", "odd"), input("sub/a_name_that_is_long.o", mixed),
                  input("empty", ""), input("z.o", object_defining({"_z"}))},
                 {.target = target, .thin = thin});
      EXPECT_THAT(list_map(*open("out.a")),
                  ElementsAre("_global in a_name_that_is_long.o",
                              "_common in a_name_that_is_long.o", "_z in z.o"))
          << target->ar_pad_char << thin;
    }
  }
}

TEST_F(ArchiveWriting, AnotherLinkerLinksAgainstIt) {
  const std::string start =
      tests::compile_to_object("int twice(int); int start(void) { return twice(21); }");
  for (const bool thin : {false, true}) {
    // start needs twice.o, and that in turn needs the member in front of it, so the linker has to
    // go back by way of the map. For the thin archive it reads the input files themselves, which
    // must still be on disk.
    archive_of({input("the_addition_of_two.o",
                      tests::compile_to_object("int add(int a, int b) { return a + b; }")),
                input("notes", "odd"),
                input("twice.o", tests::compile_to_object(
                                     "int add(int, int); int twice(int a) { return add(a, a); }"))},
               {.thin = thin});
    EXPECT_EQ(tests::run_image(tests::link_image({start}, {scratch.path("out.a")})).result, 42U);
  }
}

// The compiler writes a weak definition as a weak external whose alternate holds the code.
TEST_F(ArchiveWriting, AWeakDefinitionIsInTheMapAndAnotherLinkerFindsIt) {
  const std::string start =
      tests::compile_to_object("int twice(int); int start(void) { return twice(21); }");
  archive_of({input("twice.o", tests::compile_to_object("__attribute__((weak)) int twice(int a) "
                                                        "{ return a + a; }"
                                                        "__attribute__((weak)) int unused(void);"
                                                        "int use(void) { return unused(); }"))});
  // A weak reference is given an absolute alternate of 0, which is a definition too.
  EXPECT_THAT(list_map(*open("out.a")),
              ElementsAre(".refptr._unused in twice.o", "_twice in twice.o",
                          ".weak._twice.default._use in twice.o", "_use in twice.o",
                          "_unused in twice.o", ".weak._unused.default._use in twice.o"));
  EXPECT_EQ(tests::run_image(tests::link_image({start}, {scratch.path("out.a")})).result, 42U);
}

TEST_F(ArchiveWriting, OnlyObjectsBringAMapAndAnOldMapIsDropped) {
  EXPECT_EQ(archive_of({}), magic);
  EXPECT_EQ(archive_of({input("text", "ab")}), magic + member("text/", "ab"));
  // An object without symbols still brings a map, one whose count is 0.
  EXPECT_THAT(archive_of({input("a.o", object_defining({}))}),
              testing::StartsWith(magic + member("/", "\0\0\0\0"s, "0           0     0     0")));

  // The old map stands second, where it is listed like any other member. Handing it over first
  // checks that the writer leaves it out instead of copying it in front of a.o.
  const std::string object = object_defining({"_a"});
  const OwnedFile old =
      open_archive(magic + member("a.o/", object) + member("__.SYMDEF/", "stale"));
  const std::vector<qiv_file*> members = members_of(*old);
  EXPECT_THAT(list_members(*open_archive(archive_of({members[1], members[0]}))),
              ElementsAre("a.o=" + object));
}

TEST_F(ArchiveWriting, MembersOfOtherArchivesKeepTheirStampsButNotTheirNameFields) {
  // The stamp is kept even though write_archive() asks for a deterministic archive. The inline
  // names leave the data, so the sizes shrink to 3 and 4, and the names are written in the style
  // of the new archive.
  const std::string stamp = "12345       7     8     100600";
  const OwnedFile old = open_archive(magic + member("#1/4", "a\0\0\0odd"s, stamp) +
                                     member("#1/20", "a_name_that_is_long\0data"s, stamp));
  EXPECT_EQ(archive_of(members_of(*old)), magic + member("//", "a_name_that_is_long/\n\n", "") +
                                              member("a/", "odd", stamp) +
                                              member("/0", "data", stamp));
}

TEST_F(ArchiveWriting, StampsComeFromTheFilesUnlessItIsDeterministic) {
  qiv_file* on_disk = input("a.o", object_defining({"_a"}));
  const timespec times[] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, on_disk->name.c_str(), times, 0), 0);
  ASSERT_EQ(chmod(on_disk->name.c_str(), 0640), 0);
  // A file without a place on disk: it is filled while it may be written, then turned to reading
  // so that it can be a member.
  const OwnedFile in_memory = bare_file(qiv_direction::both);
  ASSERT_TRUE(qiv_write_all(*in_memory, util::as_bytes("abc")));
  in_memory->direction = qiv_direction::read;
  const int64_t before = std::time(nullptr);
  const std::string bytes =
      archive_of({on_disk, in_memory.get()}, {.target = &bsd_target(), .flags = {}});
  // The owner and group are cut to the 6 characters of their fields. The date, 10 digits in a
  // field of 12, leaves two blanks.
  EXPECT_THAT(bytes, HasSubstr(util::format("1000000000  %-6.6s%-6.6s100640",
                                            std::to_string(getuid()), std::to_string(getgid()))));
  // Position 24 is 8 for the magic and 16 for the name: the date of the first header, the map's.
  // It is set ahead of the clock so that the finished file does not look newer than its map.
  EXPECT_GE(std::stoll(bytes.substr(24, 12)), before + 59);

  const OwnedFile archive = open_archive(bytes);
  struct stat status {};
  // With no file to ask, the member gets the current time and mode 0644.
  ASSERT_TRUE(qiv_generic_stat_arch_elt(*members_of(*archive).at(1), status));
  EXPECT_GE(status.st_mtime, before);
  EXPECT_EQ(status.st_mode, 0644U);
  EXPECT_EQ(status.st_size, 3);
}

TEST_F(ArchiveWriting, AMapThatHasFallenBehindItsFileIsDatedAgain) {
  qiv_target slow = bsd_target();
  // Setting the map's date back to 1 while a member's header is written makes the finished file
  // look newer than its map. The hook is put into a copy, so bsd_target() stays as it is for other
  // tests.
  slow._write_ar_hdr = [](qiv_file& archive, qiv_file& file) {
    archive_data_of(archive).armap_timestamp = 1;
    return _qiv_generic_write_ar_hdr(archive, file);
  };
  // Has to exist before the archive is written, to catch the warning.
  tests::LibraryReports reports;
  const std::string bytes =
      archive_of({input("a.o", object_defining({"_a"}))}, {.target = &slow, .flags = {}});
  EXPECT_THAT(reports.take(),
              ElementsAre("warning: writing archive was slow: rewriting timestamp"));
  EXPECT_GT(std::stoll(bytes.substr(24, 12)), std::time(nullptr));
  EXPECT_THAT(list_map(*open_archive(bytes)), ElementsAre("_a in a.o"));
}

TEST_F(ArchiveWriting, TheOtherWaysOfNaming) {
  ASSERT_EQ(chdir(scratch.directory().c_str()), 0);
  const auto written = [&](const ArchiveOptions& options) {
    scratch.write("dir/a long member name.o", "odd");
    const OwnedFile file{qiv_openr("dir/a long member name.o")};
    return archive_of({file.get()}, options).substr(magic.size());
  };
  // Cutting keeps the first 15 characters and adds the slash, which loses the ".o".
  EXPECT_EQ(written({.flags = QIV_FILE_DETERMINISTIC | QIV_FILE_TRADITIONAL_FORMAT}),
            member("a long member n/", "odd"));
  EXPECT_EQ(written({.flags = QIV_FILE_DETERMINISTIC | QIV_FILE_ARCHIVE_FULL_PATH}),
            member("//", "dir/a long member name.o/\n", "") + member("/0", "odd"));

  // The stub builds no name table, so the cutting function alone decides: it shortens the stem and
  // keeps the suffix, "a long member" + ".o" + "/". The next pair of functions puts the 20
  // characters of the name in front of the data, so the size becomes 23.
  qiv_target variant = tests::target_named("pe-i386");
  variant._construct_extended_name_table = _qiv_stub_true;
  variant._truncate_arname = qiv_padded_truncate_arname;
  EXPECT_EQ(written({.target = &variant}), member("a long member.o/", "odd"));
  variant._construct_extended_name_table = _qiv_bsd44_long_name_header;
  variant._write_ar_hdr = _qiv_bsd44_write_ar_hdr;
  EXPECT_EQ(written({.target = &variant}), member("#1/20", "a long member name.oodd"));
}

TEST_F(ArchiveWriting, AThinArchiveNamesFilesAndTheMembersOfOtherArchives) {
  scratch.write("lib/real.a", magic + member("a/", "odd") + member("#1/4", "b\0\0\0even"s));
  scratch.write("Lib/c", "third");
  ASSERT_EQ(chdir(scratch.directory().c_str()), 0);
  const OwnedFile real = as_archive(OwnedFile{qiv_openr("lib/real.a")});
  const OwnedFile file{qiv_openr("Lib/c")};
  std::vector<qiv_file*> members = members_of(*real);
  members.push_back(file.get());

  // An absolute and a relative path to the archive must give the same bytes, as names are stored
  // relative to its directory. Headers in real.a are at 8 and 8 + 60 + 4 = 72, and "real.a/\n"
  // takes 8 bytes, so the next name is "/8". No contents follow the headers. "Lib" beside "lib"
  // shows that case counts.
  for (const std::string& path : {"lib/thin.a"s, scratch.path("lib/thin.a")}) {
    ASSERT_TRUE(write_archive(path, members, {.thin = true}));
    EXPECT_EQ(scratch.read("lib/thin.a"), "!<thin>\n" + member("//", "real.a/\n../Lib/c/\n", "") +
                                              header("/0:8", "3") + header("/0:72", "4") +
                                              header("/8", "5"));
  }
  const OwnedFile thin = as_archive(OwnedFile{qiv_openr("lib/thin.a")});
  EXPECT_THAT(list_members(*thin), ElementsAre("a=odd", "b=even", "lib/../Lib/c=third"));
  // Two members come from real.a, but it is opened once and is the one entry in the list.
  EXPECT_EQ(thin->nested_archives->next_member, nullptr);

  // Neither of these exists.
  EXPECT_EQ(archive_adjust_relative_path("x/m.o", "../y/t.a"),
            util::format("../%s/x/m.o", util::base_name(*util::current_directory())));
}

TEST_F(ArchiveWriting, Failures) {
  const auto failure = [&](qiv_file* file, const ArchiveOptions& options = {}) {
    EXPECT_FALSE(write_archive(scratch.path("out.a"), {file}, options));
    return qiv_errmsg(qiv_get_error());
  };
  // A file open for writing cannot be a member.
  const OwnedFile output{qiv_openw(scratch.path("output.o"))};
  EXPECT_THAT(failure(output.get()), testing::EndsWith("output.o: invalid operation"));

  // It is removed after it was opened, so the failure comes while writing.
  qiv_file* removed = input("removed.o", "x");
  ASSERT_EQ(unlink(removed->name.c_str()), 0);
  EXPECT_THAT(failure(removed), HasSubstr("removed.o: No such file"));

  qiv_file* huge = input("huge", "");
  // Gives the file a size of 2^32 without writing any data. That has 10 digits and would fit the
  // header's field, but not 32 bits. No map is asked for, so the contents play no part.
  ASSERT_EQ(truncate(huge->name.c_str(), int64_t{1} << 32), 0);
  EXPECT_EQ(failure(huge, {.map = false}), "file too big");

  // The header promises 10 bytes and 5 follow; the member opens, and the lack shows when it is
  // copied.
  const OwnedFile cut = open_archive(magic + header("cut.o/", "10") + "short");
  EXPECT_THAT(failure(members_of(*cut).at(0)), testing::EndsWith("file truncated"));

  constexpr qiv_target memberless = with_empty_archives({.name = "memberless"});
  // Such a target can write an archive as long as it has no members.
  EXPECT_EQ(archive_of({}, {.target = &memberless}), magic);
  EXPECT_EQ(failure(input("a", "x"), {.target = &memberless}), "invalid operation");
}

}  // namespace
}  // namespace qiv
