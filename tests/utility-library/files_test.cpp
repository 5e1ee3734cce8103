/*
 * Checks the file helpers against a real scratch directory, and the name comparison and wildcard
 * matcher on plain strings. Temporary files are followed through their whole life: created under a
 * pattern, then renamed into place, copied into an existing file, or removed. The process keeps a
 * list of those it still has to clean up, so a file that was kept must have left that list before
 * remove_temp_files_now runs. Several tests change process-wide state, such as the environment or
 * the umask.
 */
#include "utility-library/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/scratch.h"
#include "utility-library/file_names.h"
#include "utility-library/wildcard.h"

namespace util {
namespace {

TEST(FileNames, CaseAndSlashKindDoNotCount) {
  EXPECT_TRUE(file_name_equal("Dir/A.s", "dir\\a.S"));
  EXPECT_EQ(file_name_hash("Dir/A.s"), file_name_hash("dir\\a.S"));
  EXPECT_LT(file_name_compare("ab", "abc"), 0);
  // In ASCII '/' sorts before ':' and '\' after it, so a positive result shows that both slashes
  // are compared as the backslash.
  EXPECT_GT(file_name_compare("a/", "a:"), 0);
  EXPECT_EQ(file_name_compare_n("abX", "ABy", 2), 0);
  // A drive prefix ends the directory part just as a slash does, while unix_base_name splits at
  // '/' alone.
  EXPECT_EQ(base_name("c:file"), "file");
  EXPECT_EQ(base_name("a/b\\c"), "c");
  EXPECT_EQ(base_name("a/"), "");
  EXPECT_EQ(unix_base_name("a/b\\c"), "b\\c");
}

TEST(FileNames, ACanonicalPathHasNoLengthLimit) {
  const tests::Scratch scratch;
  // Each component stays at 200 characters, below the usual limit of 255 for one name, while the
  // path as a whole passes 600.
  const std::string directory(200, 'd');
  const std::string name = directory + "/" + std::string(200, 'f');
  scratch.write(name, "");
  // The scratch directory is made canonical too, since it may itself be reached through a symbolic
  // link.
  EXPECT_EQ(canonical_path(scratch.path(directory + "/../" + name)),
            canonical_path(scratch.directory()) + "/" + name);
  // A path that can't be resolved comes back as it was, with even its .. left in.
  EXPECT_EQ(canonical_path("no/such/../file"), "no/such/../file");
}

TEST(Files, OnlyOrdinaryFilesAreRemoved) {
  const tests::Scratch scratch;
  // An unusable TMPDIR must be passed over in favour of TMP, not make the creation fail.
  setenv("TMPDIR", "/no/such/directory", 1);
  setenv("TMP", scratch.directory().c_str(), 1);
  const std::string temporary = create_temp_file(".XXo").value_or("");
  unsetenv("TMPDIR");
  EXPECT_TRUE(wildcard_match(scratch.path("cc??????.XXo"), temporary)) << temporary;
  EXPECT_EQ(remove_if_ordinary_file(temporary.c_str()), removal::removed);
  // The file is already gone, which counts as left alone and not as an error.
  EXPECT_EQ(remove_if_ordinary_file(temporary.c_str()), removal::left_alone);
  EXPECT_EQ(remove_if_ordinary_file(scratch.directory().c_str()), removal::left_alone);
  EXPECT_EQ(error_text(9999), "undocumented error #9999");
}

TEST(Files, ATemporaryFileIsKeptUnderItsNameOrRemoved) {
  const tests::Scratch scratch;
  const std::string name = scratch.path("out.o");
  const std::optional<std::string> kept = create_temp_file_beside(name, ".t");
  const std::optional<std::string> dropped = create_temp_file_beside(name, ".t");
  const std::optional<std::string> left = create_temp_file_beside(name, ".u");
  ASSERT_TRUE(kept && dropped && left);
  EXPECT_TRUE(wildcard_match(scratch.path(".t??????"), *kept)) << *kept;
  EXPECT_EQ(scratch.files().size(), 3);

  // The umask can be read only by setting it, so the old one is put back at once. New files get
  // 0666 without the masked bits: 0666 & ~027 = 0640.
  const mode_t mask = umask(027);
  EXPECT_EQ(new_file_permissions(), 0640);
  umask(mask);
  // The mode 0604 differs from the 0640 above, so the check below proves that the argument is
  // applied and not a default.
  EXPECT_TRUE(keep_temp_file(*kept, name.c_str(), 0604));
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0604);

  remove_temp_file(*dropped);
  EXPECT_EQ(scratch.files().size(), 2);
  // A file that is kept is no longer the process's.
  remove_temp_files_now();
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"out.o"});
  // The temporary file goes into the directory of the named file, so a missing directory gives no
  // name and leaves the reason in errno.
  EXPECT_FALSE(create_temp_file_beside(scratch.path("no/out.o"), ".t"));
  EXPECT_EQ(errno, ENOENT);
}

// The file that is written in place stays the same file, with its permissions.
TEST(Files, ATemporaryFileIsCopiedIntoAnExistingOne) {
  const tests::Scratch scratch;
  // The old text is longer than the new one, so a copy that failed to truncate would leave its
  // tail behind.
  const std::string name = scratch.write("out.o", "a longer old text");
  ASSERT_EQ(chmod(name.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(name.c_str(), &before), 0);
  const std::optional<std::string> temporary = create_temp_file_beside(name, ".t");
  ASSERT_TRUE(temporary);
  scratch.write(temporary->substr(temporary->rfind('/') + 1), "new");

  // A failed copy must leave the temporary file in place, because the next call copies the same
  // one. Only the successful copy removes it.
  EXPECT_FALSE(copy_temp_file_into(*temporary, scratch.path("missing.o").c_str()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(copy_temp_file_into(*temporary, name.c_str()));
  EXPECT_EQ(scratch.read("out.o"), "new");
  EXPECT_EQ(scratch.files(), std::vector<std::string>{"out.o"});
  struct stat after {};
  ASSERT_EQ(stat(name.c_str(), &after), 0);
  // An unchanged inode shows that the data was written into the old file and that no rename
  // replaced it.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0640);
}

TEST(Wildcard, Patterns) {
  // A row without flags gets zero, the plain rules. There * also crosses a slash, a ] right after
  // the [ is an ordinary member of the set, and a pattern that ends inside a set or after a lone
  // backslash matches nothing.
  const struct {
    const char *pattern, *text;
    bool matches;
    wildcard_flags flags;
  } cases[] = {
      {"*-*", "a-b", true},
      {"**a", "a", true},
      {"a?", "a", false},
      {"[!a-c]", "b", false},
      {"[^a-c]", "d", true},
      {"[]-]x[\\]]", "-x]", true},
      {"[a", "[a", false},
      {"a\\", "a\\", false},
      {"a\\", "a\\", true, WILDCARD_NO_ESCAPE},
      {"\\*", "x", false},
      {"a*c", "a/c", true},
      {"a*c", "a/c", false, WILDCARD_PATH_NAME},
      {"*/[!x]b", "a/.b", true, WILDCARD_PATH_NAME},
      {"*/[!x]b", "a/.b", false, WILDCARD_PATH_NAME | WILDCARD_PERIOD},
      {"*", ".b", false, WILDCARD_PERIOD},
      {"a*", "ab/c", true, WILDCARD_PATH_NAME | WILDCARD_LEADING_DIRECTORY},
      {"[A-C]x", "bX", true, WILDCARD_CASE_FOLD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.text, c.flags), c.matches) << c.pattern << " " << c.text;
  }

  // A matcher that went back to every earlier star would try a huge number of ways to split 2000
  // letters among 100 stars before giving up, and the test would in effect never end.
  std::string stars;
  for (int i = 0; i < 100; ++i) stars += "*a";
  EXPECT_FALSE(wildcard_match(stars + "b", std::string(2000, 'a')));
}

}  // namespace
}  // namespace util
