/*
 * Exercises the streams beneath a file object: disk files behind a cache of open descriptors,
 * descriptors handed in by the caller, memory buffers and a client's own source. The tests compare
 * positions, sizes, contents and error codes, which must come out the same even when the cache has
 * closed a stream and opened it again. FewDescriptors lowers the process limit for the tests that
 * depend on eviction.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "object-library/archive/member_header.h"
#include "object-library/core/open_close.h"
#include "object-library/core/recognition.h"
#include "object-library/io/file_io.h"
#include "object-library/io/memory_stream.h"
#include "object-library/io/open_file_cache.h"
#include "tests/support/scratch.h"

namespace qiv {
namespace {

using util::as_bytes;

std::string read_text(qiv_file& file, size_t count) {
  std::vector<uint8_t> bytes(count);
  // A short read gives a shorter string and a negative count gives "failed", so running out of
  // data partway and an error can be told apart.
  const qiv_count got = qiv_bread(bytes, file);
  return got < 0 ? "failed" : std::string{util::as_text(bytes).substr(0, static_cast<size_t>(got))};
}

// Too few descriptors for the files of a test, and a cache of ten.
class FewDescriptors : public testing::Test {
 protected:
  void SetUp() override {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // Only the soft limit drops, so TearDown can raise it again without privileges. The limit
    // belongs to the whole process and would otherwise reach later tests.
    const rlimit few{24, saved_.rlim_max};
    setrlimit(RLIMIT_NOFILE, &few);
  }
  void TearDown() override { setrlimit(RLIMIT_NOFILE, &saved_); }

  tests::Scratch scratch_;
  rlimit saved_{};
};

TEST_F(FewDescriptors, InterleavedReadsAndWritesSurviveEviction) {
  std::vector<OwnedFile> files;
  std::vector<std::string> models(30, "seed");
  for (size_t i = 0; i < models.size(); ++i) {
    const std::string path = scratch_.write(std::to_string(i), "seed");
    files.emplace_back(i % 2 == 0 ? qiv_openw(path) : qiv_fopen(path, {}, "r+b"));
    ASSERT_TRUE(files.back() && qiv_write_all(*files.back(), as_bytes("seed")));
  }
  for (size_t step = 0; step < 600; ++step) {
    // 7 and 30 share no factor, so a file comes round once in 30 steps, after 29 others have
    // pushed it out of the cache. Step and file number agree in parity, so the reading back on
    // multiples of 4 falls on even files, those from qiv_openw, at every second visit.
    qiv_file& file = *files[step * 7 % 30];
    std::string& model = models[step * 7 % 30];
    const std::string text = std::to_string(step);
    ASSERT_EQ(qiv_tell(file), model.size());
    if (step % 4 == 0) {
      // Reading the whole model from 0 ends at the old position, so the write below still appends.
      ASSERT_TRUE(qiv_seek(file, 0));
      ASSERT_EQ(read_text(file, model.size()), model);
    }
    ASSERT_TRUE(qiv_write_all(file, as_bytes(text)));
    model += text;
  }
  for (size_t i = 0; i < models.size(); ++i) {
    EXPECT_TRUE(qiv_cache_close(*files[i]) && qiv_open_file(*files[i]));
    EXPECT_EQ(qiv_get_size(*files[i]), models[i].size());
    // release gives up ownership first, or OwnedFile would close the same file a second time.
    EXPECT_TRUE(qiv_close_all_done(files[i].release()));
    EXPECT_EQ(scratch_.read(std::to_string(i)), models[i]);
  }
}

TEST_F(FewDescriptors, AFullDeviceFailsTheCloseEvenAfterEviction) {
  const std::string other = scratch_.write("other", "x");
  // Small writes to /dev/full fail only when the buffer is flushed. With no other files that
  // happens in the close itself; with 20 the cache of ten has evicted the stream earlier, and the
  // close must still report that failure.
  for (const int other_files : {0, 20}) {
    qiv_file* full = qiv_openw("/dev/full");
    ASSERT_TRUE(full != nullptr && qiv_write_all(*full, as_bytes("buffered")));
    std::vector<OwnedFile> others;
    for (int i = 0; i < other_files; ++i) others.emplace_back(qiv_openr(other));
    qiv_set_error(qiv_error::no_error);
    EXPECT_FALSE(qiv_close_all_done(full));
    EXPECT_EQ(qiv_errmsg(qiv_get_error()), "No space left on device");
  }
}

TEST(Streams, OpeningFilesAndDescriptors) {
  const tests::Scratch scratch;
  EXPECT_EQ(qiv_openw(scratch.path("new"), "no-such-target"), nullptr);
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_target);
  // The unknown target must be refused before the file is created.
  EXPECT_FALSE(scratch.exists("new"));
  EXPECT_EQ(qiv_openr(scratch.path("new")), nullptr);
  EXPECT_EQ(qiv_errmsg(qiv_get_error()), "No such file or directory");

  const std::string path = scratch.write("one", "1");
  const OwnedFile input{qiv_fdopenr("one", {}, open(path.c_str(), O_RDONLY))};
  EXPECT_EQ(qiv_get_size(*input), 1U);
  EXPECT_EQ(qiv_get_size(*input), 1U);
  EXPECT_EQ(qiv_fdopenw("one", {}, open(path.c_str(), O_RDONLY)), nullptr);
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);

  qiv_file* output = qiv_fdopenw(path, {}, open(path.c_str(), O_WRONLY));
  ASSERT_NE(output, nullptr);
  output->flags.set(QIV_FILE_EXECUTABLE);
  chmod(path.c_str(), 0644);
  // The execute bits follow the mask in force during the close: 0111 without 077 leaves 0100,
  // which turns 0644 into 0744. The mask belongs to the process, so it is put back afterwards.
  const mode_t mask = umask(077);
  EXPECT_TRUE(qiv_close_all_done(output));
  umask(mask);
  struct stat status {};
  stat(path.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0744U);
}

TEST(Streams, AFileInMemoryGrowsOnlyWhileWritableAndWithinTheLimit) {
  EXPECT_TRUE(qiv_close(qiv_create("no stream", nullptr)));

  const OwnedFile file{qiv_create("memory", nullptr)};
  qiv_find_target({}, file.get());
  ASSERT_TRUE(qiv_make_writable(*file));
  ASSERT_TRUE(qiv_write_at(*file, 2, as_bytes("ab")));
  // Cut to 32 bits, the second position would be 1, which lies inside the file, so a narrowed
  // comparison would let it through.
  for (const int64_t position : {int64_t{1} << 31, (int64_t{1} << 32) + 1}) {
    EXPECT_FALSE(qiv_seek(*file, position));
    EXPECT_EQ(qiv_get_error(), qiv_error::no_memory);
  }
  file->direction = qiv_direction::read;
  EXPECT_FALSE(qiv_seek(*file, 9));
  EXPECT_EQ(qiv_get_error(), qiv_error::file_truncated);
  // The failed seek leaves the position at the end, 4. Going back 3 lands on 1, where three bytes
  // remain: one zero from the gap before offset 2, then "ab".
  EXPECT_EQ(qiv_tell(*file), 4U);
  ASSERT_TRUE(qiv_seek(*file, -3, qiv_whence::current));
  EXPECT_EQ(read_text(*file, 9), std::string("\0ab", 3));
}

TEST(Streams, AnOutputInMemoryReadsBackAsAnObject) {
  const OwnedFile file{qiv_create("memory", nullptr)};
  qiv_find_target("pe-i386", file.get());
  ASSERT_TRUE(qiv_set_format(*file, qiv_format::object) && qiv_make_writable(*file));
  ASSERT_TRUE(qiv_set_arch_mach(*file, qiv_architecture::i386, 0));
  qiv_section* data = qiv_make_section_with_flags(*file, ".data", QIV_SECTION_HAS_CONTENTS);
  ASSERT_TRUE(qiv_set_section_size(*data, 4) &&
              qiv_set_section_contents(*file, *data, as_bytes("abcd")));
  // Taken before qiv_make_readable completes the object, so the size may still grow.
  const qiv_file_offset unfinished_size = qiv_get_size(*file);

  ASSERT_TRUE(qiv_make_readable(*file));
  ASSERT_EQ(file->format, qiv_format::object);
  EXPECT_GE(qiv_get_size(*file), unfinished_size);
  EXPECT_EQ(util::as_text(*qiv_malloc_and_get_section(*file, *file->first_section)), "abcd");
}

TEST(Streams, AMemberIsAWindowOnAClientsSource) {
  struct Digits : qiv_caller_source {
    qiv_count read_at(MutableBytes buffer, qiv_file_offset position) override {
      for (uint8_t& byte : buffer) byte = static_cast<uint8_t>('0' + position++ % 10);
      return static_cast<qiv_count>(buffer.size());
    }
  };
  const OwnedFile archive{
      qiv_openr_iovec("lib.a", {}, [](qiv_file&) { return std::make_unique<Digits>(); })};
  const OwnedFile member{_qiv_new_file_contained_in(*archive)};
  // The window covers source positions 3 to 6, the digits 3456. Reading fails until a seek has put
  // the position inside it, and fails again at its end instead of running on into the archive.
  member->origin = 3;
  member->member_data = std::make_unique<archive_member_data>();
  member->member_data->parsed_size = 4;

  EXPECT_EQ(read_text(*member, 1), "failed");
  ASSERT_TRUE(qiv_seek(*member, 1));
  EXPECT_EQ(read_text(*member, 9), "456");
  EXPECT_EQ(qiv_tell(*member), 4U);
  EXPECT_EQ(read_text(*member, 1), "failed");
  EXPECT_FALSE(qiv_write_all(*archive, as_bytes("x")));

  ASSERT_TRUE(_qiv_free_cached_info(*archive));
  EXPECT_EQ(qiv_alloc(*archive, 1), nullptr);
  EXPECT_EQ(qiv_get_error(), qiv_error::no_memory);
  // Member and archive share one position, so the archive reads on from 3 + 4 = 7. This still
  // works after its cached data has been freed and allocation refused.
  EXPECT_EQ(read_text(*archive, 2), "78");
}

}  // namespace
}  // namespace qiv
