/*
 * Feeds archives to the reading side of the library and compares the members, the maps and the
 * error it reports. Most inputs are spelt out byte by byte with header() and member(), so offsets
 * in the text must match the layout; others come from LLVM's librarians or from the library's own
 * writer. Damage to the map or the name table has to stop recognition itself, whereas damage to a
 * later header leaves the archive open and ends the walk over its members. The last test mixes
 * both with cut and altered bytes.
 */
#include <gmock/gmock.h>

#include <random>

#include "tests/object-library/archive/archive_fixture.h"
#include "tests/support/compile.h"
#include "tests/support/hex.h"

namespace qiv {
namespace {

using namespace std::string_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using tests::from_hex;

const std::string magic = "!<arch>\n";

class ArchiveReading : public ArchiveTest {};

TEST_F(ArchiveReading, KnowsEveryFormOfName) {
  // The numbers are offsets into the "//" table: the first name takes 20 + 2 bytes, so the second
  // starts at 22 and, being as long, puts the third at 44. A slash, a newline or a NUL may end a
  // name there, and a backslash is read as a slash. "#1/12" takes the name from the first 12 bytes
  // of the data and leaves "5" as the contents.
  const OwnedFile archive = open_archive(
      magic + member("//", "a rather long name.o/\ndir\\another long name\nended by a NUL\0"s) +
      member("plain.o/", "odd") + member("two words/", "even") + member("blank.o", "") +
      member("fifteen_letters/", "1") + member("/0", "2") + member(" 22", "3") +
      member("/44", "4") + member("#1/12", "inline name\0"s + "5"));
  EXPECT_THAT(list_members(*archive),
              ElementsAre("plain.o=odd", "two words=even", "blank.o=", "fifteen_letters=1",
                          "a rather long name.o=2", "dir/another long name=3", "ended by a NUL=4",
                          "inline name=5"));
  EXPECT_FALSE(qiv_get_next_mapent(*archive, {}));
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
  EXPECT_THAT(list_members(*open_archive(magic)), ElementsAre());
}

TEST_F(ArchiveReading, KnowsEveryFormOfMap) {
  // The last name has no NUL; the one member's header stands at 0x80.
  const std::string bsd =
      from_hex("10000000 00000000 80000000 02000000 80000000 04000000") + "a\0bc"s;
  const std::string coff = from_hex("00000002 00000080 00000080") + "a\0bc"s;
  const std::string sorted = "__.SYMDEF SORTED\0\0\0\0"s;
  for (std::string bytes :
       {member("__.SYMDEF", bsd), member("__.SYMDEF/", bsd), member("#1/20", sorted + bsd),
        member("#1/12", "__.SYMDEF\0\0\0"s + bsd), member("__.SYMDEF SORTED", bsd),
        member("/", coff)}) {
    // The forms differ in length, the longest ending at 8 + 60 + 48 = 116. Filling up to 0x80 puts
    // the member where each map says it is.
    bytes.insert(0, magic).resize(0x80, '\n');
    const OwnedFile archive = open_archive(bytes + member("m.o/", "x"));
    EXPECT_THAT(list_map(*archive), ElementsAre("a in m.o", "bc in m.o")) << bytes;
  }

  // The second "/" member is passed over, and the name table behind it is still found.
  const OwnedFile two_maps = open_archive(magic + member("/", coff) + member("/", "other") +
                                          member("//", "long.o/\n") + member("/0", "x"));
  EXPECT_THAT(list_members(*two_maps), ElementsAre("long.o=x"));
}

TEST_F(ArchiveReading, ReadsTheLibrariesOfAnotherLibrarian) {
  const std::string first = tests::compile_to_object("int one = 1; int get(void) { return one; }");
  const std::string second =
      tests::compile_to_object("int get(void); int two(void) { return get(); }");
  scratch.write("first.obj", first);
  scratch.write("an_object_with_a_long_name.obj", second);
  const std::vector<tests::Command> librarians = {{"llvm-lib", "/nologo", "/out:x.lib"},
                                                  {"llvm-lib", "/llvmlibthin", "/out:thin.lib"},
                                                  {"llvm-ar", "--format=bsd", "rcs", "bsd.lib"}};
  for (tests::Command command : librarians) {
    // For "/out:x.lib" this is what follows the colon. "bsd.lib" has none, and npos + 1 wraps to
    // 0, so the whole argument is taken.
    const std::string out = command.back().substr(command.back().find(':') + 1);
    command.insert(command.end(), {"first.obj", "an_object_with_a_long_name.obj"});
    scratch.run_tool(command);
    const OwnedFile archive = open(out);
    EXPECT_EQ(archive->target->name, "pe-i386");
    // The order is left open because it is the librarian's choice.
    EXPECT_THAT(list_map(*archive), UnorderedElementsAre("_one in first.obj", "_get in first.obj",
                                                         "_two in an_object_with_a_long_name.obj"));
    Lines contents;
    for (qiv_file* file : members_of(*archive)) {
      EXPECT_TRUE(qiv_check_format(*file, qiv_format::object));
      contents.push_back(contents_of(*file));
    }
    EXPECT_THAT(contents, UnorderedElementsAre(first, second));
  }
}

TEST_F(ArchiveReading, OpensAMemberOnceAndAnArchiveWithinAnArchive) {
  const OwnedFile archive =
      open_archive(magic + member("a/", "x") + member("in.a/", magic + member("b/", "yz")));
  const std::vector<qiv_file*> members = members_of(*archive);
  EXPECT_EQ(members_of(*archive), members);

  // The id is compared and not the address, which a newly opened member could be given again.
  const uint32_t old_id = members[0]->id;
  ASSERT_TRUE(qiv_close(members[0]));
  EXPECT_NE(qiv_openr_next_archived_file(*archive, nullptr)->id, old_id);

  // A member that is itself an archive cannot be walked until its format has been checked.
  EXPECT_EQ(qiv_openr_next_archived_file(*members[1], nullptr), nullptr);
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
  ASSERT_TRUE(qiv_check_format(*members[1], qiv_format::archive));
  EXPECT_THAT(list_members(*members[1]), ElementsAre("b=yz"));
}

TEST_F(ArchiveReading, StatusComesFromWithinEachField) {
  // The owner, group and mode run together without a blank, so a reader that does not stop at the
  // width of each field would take them as one number. The second member's stamp is blank and has
  // no numbers to give.
  const OwnedFile archive = open_archive(
      magic + member("a/", "abc", "1700000000  123456654321100755") + member("b/", "", ""));
  const std::vector<qiv_file*> members = members_of(*archive);
  struct stat status {};
  ASSERT_TRUE(archive->target->_stat_arch_elt(*members[0], status));
  EXPECT_EQ(util::format("%d %d %d %o %d", status.st_mtime, status.st_uid, status.st_gid,
                         status.st_mode, status.st_size),
            "1700000000 123456 654321 100755 3");
  EXPECT_FALSE(qiv_generic_stat_arch_elt(*members[1], status));
  EXPECT_FALSE(qiv_generic_stat_arch_elt(*archive, status));
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
}

TEST_F(ArchiveReading, NotesAFirstMemberOfAnotherTarget) {
  const std::string bytes = archive_of({input("a.o", object_defining({"_a"}))});
  const qiv_target foreign = with_coff_archives({.name = "foreign"});
  for (const qiv_target* target : {&foreign, &tests::target_named("pe-i386")}) {
    const OwnedFile file = tests::open_bytes(bytes);
    file->target = target;
    // The recogniser is called directly here, so the test sets the target and format itself.
    file->format = qiv_format::archive;
    EXPECT_NE(qiv_generic_archive_p(*file), nullptr);
    // The archive is accepted both times; the error must be set for the foreign target and for no
    // other.
    EXPECT_EQ(qiv_get_error() == qiv_error::wrong_object_format, target == &foreign);
  }
}

TEST_F(ArchiveReading, RefusesDamagedMapsAndTables) {
  // The count 0x40000001 times 4 wraps to 4 in 32 bits, which would fit the 8-byte member. Among
  // the BSD maps, one has its numbers in the other byte order, one has 4 bytes of entries where an
  // entry takes 8, and one has a name offset of 2 in a 2-byte string table.
  for (const std::string& body : {
           member("/SYM64/", ""),
           member("/", "abc"),
           member("/", from_hex("40000001 00000000")),
           header("/", "4000") + "0000",
           member("__.SYMDEF", "1234"),
           member("__.SYMDEF", from_hex("00000008 00000000 00000000 00000002 6100")),
           member("__.SYMDEF", from_hex("04000000 00000000 02000000 6100")),
           member("__.SYMDEF", from_hex("08000000 02000000 00000000 02000000 6100")),
           header("//", "4294967295"),
           "short"s,
       }) {
    const OwnedFile file = tests::open_bytes(magic + body);
    EXPECT_EQ(qiv_generic_archive_p(*file), nullptr) << body;
    EXPECT_EQ(qiv_get_error(), qiv_error::wrong_format);
    EXPECT_EQ(file->format_data, nullptr);
  }
}

TEST_F(ArchiveReading, RefusesDamagedHeaders) {
  // Offset 58 is the first of the two bytes that close a header. 4294967296 is 2^32, one more than
  // 32 bits hold. "/8" points just past the 8-byte name table, and "#1/5" claims a name longer
  // than its 4 bytes of data.
  for (const std::string& damaged : {
           header("a/", "0").replace(58, 1, "'"),
           header("a/", "size"),
           header("a/", "-1"),
           header("a/", "4294967296"),
           header("/8", "0"),
           header("/-1", "0"),
           member("#1/5", "four"),
           header("#1/5000", "6000"),
       }) {
    const OwnedFile archive = open_archive(magic + member("//", "long.o/\n") + damaged);
    EXPECT_THAT(members_of(*archive), ElementsAre()) << damaged;
    EXPECT_EQ(qiv_get_error(), qiv_error::malformed_archive) << damaged;
  }
}

TEST_F(ArchiveReading, ThinArchivesCannotLeadInACircleOrToNothing) {
  // The field is "/name:offset", the offset being that of a header inside the named archive. In
  // one.a and d/two.a the table takes 10 bytes with its padding, so each one's header is at 8 + 60
  // + 10 = 78, where the other points. Paths count from the directory of the archive that holds
  // them.
  const auto thin = [&](const std::string& name, const std::string& path,
                        const std::string& field) {
    scratch.write(name, "!<thin>\n" + member("//", path + "/\n") + header(field, "1"));
  };
  thin("self.a", "./self.a", "/0:74");
  thin("one.a", "d/two.a", "/0:78");
  thin("d/two.a", "../one.a", "/0:78");
  thin("gone.a", "missing.o", "/0");
  thin("beyond.a", "real.a", "/0:500");
  scratch.write("real.a", magic + member("a/", "x"));
  for (const std::string name : {"self.a", "one.a", "gone.a", "beyond.a"}) {
    const OwnedFile archive = open(name);
    EXPECT_THAT(members_of(*archive), ElementsAre()) << name;
    EXPECT_EQ(qiv_get_error(), qiv_error::malformed_archive) << name;
  }
}

TEST_F(ArchiveReading, SurvivesRandomDamage) {
  const tests::LibraryReports quiet;
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random{8};
  for (const qiv_target* target : {&tests::target_named("pe-i386"), &bsd_target()}) {
    const std::string whole = archive_of({input("a.o", object_defining({"_a", "_b"})),
                                          input("a_name_that_is_long.o", object_defining({"_c"}))},
                                         {.target = target});
    int accepted = 0;
    for (size_t round = 0; round < 3000; ++round) {
      // While round is below the length it is the number of bytes kept, so each place to cut is
      // tried. After that the archive is whole, and up to three bytes among the first 300 are
      // replaced instead.
      std::string bytes = whole.substr(0, std::max(round, size_t{1}));
      if (round >= whole.size()) {
        for (int i = 0; i < 3; ++i) bytes[random() % 300] = "0189/ :#\n\0\xff"[random() % 11];
      }
      const OwnedFile archive = tests::open_bytes(bytes);
      if (!qiv_check_format(*archive, qiv_format::archive)) continue;
      ++accepted;
      list_map(*archive);
      const std::vector<qiv_file*> members = members_of(*archive);
      // However the walk ended, it must have left a reason.
      EXPECT_NE(qiv_get_error(), qiv_error::no_error);
      for (qiv_file* file : members) qiv_check_format(*file, qiv_format::object);
    }
    // Without this the test would pass even if nearly all inputs were turned away at the door.
    EXPECT_GT(accepted, 1000);
  }
}

}  // namespace
}  // namespace qiv
