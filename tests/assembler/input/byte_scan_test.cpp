/*
 * Checks the kernels that scan input a block at a time, where bit i of a returned mask stands for
 * byte i of the text. The portable kernels are first held against lists of bytes written out by
 * hand, and then serve as the measure for the vector kernels, which must give the same answer on
 * the same text. The random texts come from fixed seeds, so a failure can be repeated. The
 * comparisons are built only where `KEL_HAS_X86_KERNELS` is defined, and the widest one also
 * depends on the processor it runs on.
 */
#include "assembler/input/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace scan = kel::byte_scan;

// Texts of `size` bytes: every byte value in every place among random others, and then random
// texts of the bytes that the kernels look for.
std::vector<std::string> texts_of(size_t size) {
  // For a size of 16 this makes 256 * 16 + 4000 = 8096 texts.
  std::mt19937 random{7};
  const auto random_byte = [&random] { return static_cast<char>(random() & 0xff); };
  std::vector<std::string> texts;
  for (int value = 0; value < 256; ++value) {
    for (size_t place = 0; place < size; ++place) {
      std::string text(size, '\0');
      for (char& c : text) c = random_byte();
      text[place] = static_cast<char>(value);
      texts.push_back(text);
    }
  }
  // Next to the bytes looked for stand their neighbours, where a range check that is off by one
  // would show: `@` and `[` around the capitals, `/` and `:` around the digits, and 0x7f and 0x80
  // where a signed char turns negative.
  constexpr std::string_view found = "\n\r\t \"#'/\\:;()09AZaz@[`{\x05\x7f\x80\xff";
  for (int round = 0; round < 4000; ++round) {
    std::string text(size, '\0');
    // Three bytes in four come from the list, so that many bits of a mask are set at once.
    for (char& c : text) c = random() % 4 == 0 ? random_byte() : found[random() % found.size()];
    texts.push_back(text);
  }
  return texts;
}

// Each text in a block of its own size, so that the sanitizers see a kernel that reads past it.
class Blocks {
 public:
  explicit Blocks(size_t size) {
    for (const std::string& text : texts_of(size)) {
      // A `std::string` has a null behind its last character, so reading one byte too far in it
      // would go unnoticed.
      blocks_.push_back(std::make_unique<char[]>(size));
      std::memcpy(blocks_.back().get(), text.data(), size);
    }
  }

  auto begin() const { return blocks_.begin(); }
  auto end() const { return blocks_.end(); }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
};

std::string shown(const char* text, size_t size) {
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    // Without the cast a negative char would stay negative when shifted and index in front of the
    // digits.
    hex += "0123456789abcdef"[static_cast<uint8_t>(text[i]) >> 4];
    hex += "0123456789abcdef"[text[i] & 0xf];
    hex += ' ';
  }
  return hex;
}

TEST(ByteScan, PortableKernelsFindWhatTheirTestsSay) {
  // These are 16 bytes, each different, so every bit of a mask can be traced to one character. The
  // quote, backslash and line feed stand at 1, 2 and 3, so `string_run_ends` has to give 0xe.
  const char text[] = "a\"\\\nb\r(0)9Z;\x05#'/";
  const auto expect_found = [&](uint32_t mask, std::string_view bytes) {
    for (size_t i = 0; i < scan::vector_size; ++i) {
      EXPECT_EQ((mask >> i & 1) != 0, bytes.find(text[i]) != bytes.npos) << i;
    }
  };
  expect_found(scan::portable::string_run_ends(text), "\"\\\n");
  expect_found(scan::portable::line_ends(text), "\n\r");
  expect_found(scan::portable::capitals(text), "Z");
  // The last argument is one more byte to stop at, which is why 0x05 is expected here along with
  // the brackets and digits.
  expect_found(scan::portable::number_scan_stops(text, '\x05'), "()09\x05");
  expect_found(scan::portable::statement_end_candidates(text), "\"\\\n\x05;");
  expect_found(scan::portable::ordinary_run_ends(text), "\"\n\r\x05;#'/");
}

#if defined(KEL_HAS_X86_KERNELS)

TEST(ByteScan, VectorKernelsFindWhatTheirTwinsFind) {
  using kernel = uint32_t (*)(const char*);
  const struct {
    const char* name;
    kernel vector;
    kernel portable;
  } kernels[] = {
      {"ordinary run ends", scan::sse2::ordinary_run_ends, scan::portable::ordinary_run_ends},
      {"string run ends", scan::sse2::string_run_ends, scan::portable::string_run_ends},
      {"statement ends", scan::sse2::statement_end_candidates,
       scan::portable::statement_end_candidates},
      {"capitals", scan::sse2::capitals, scan::portable::capitals},
      {"line ends", scan::sse2::line_ends, scan::portable::line_ends},
  };
  // The loop keeps the temporary `Blocks` alive until it ends, so the pointers into it stay valid.
  for (const auto& block : Blocks{scan::vector_size}) {
    const char* text = block.get();
    for (const auto& kernel : kernels) {
      ASSERT_EQ(kernel.vector(text), kernel.portable(text))
          << kernel.name << " in " << shown(text, scan::vector_size);
    }
    // `number_scan_stops` takes a second argument and so does not fit the table above. Among the
    // marks are bytes that it stops at anyway, `(` and `0`, and one that is negative as a signed
    // char.
    for (const char mark : {'\0', '\x05', '(', '0', '\xff'}) {
      ASSERT_EQ(scan::sse2::number_scan_stops(text, mark),
                scan::portable::number_scan_stops(text, mark))
          << "number stops with mark " << int{mark} << " in " << shown(text, scan::vector_size);
    }
  }
}

TEST(ByteScan, MaskedComparisonAgreesWithItsTwin) {
  std::mt19937 random{8};
  alignas(16) uint64_t mask[2];
  alignas(16) uint64_t wanted[2];
  for (const auto& block : Blocks{scan::vector_size}) {
    const char* text = block.get();
    uint64_t words[2];
    std::memcpy(words, text, sizeof words);
    // The last round, one past the vector size, is the one that uses random masks.
    for (size_t count = 0; count <= scan::vector_size + 1; ++count) {
      // The mask of the first `count` bytes, as the statement reader makes it, and then a random
      // one.
      for (size_t i = 0; i < 2; ++i) {
        // For a count of 11 the first word gets all 8 bytes and the second gets 3, a mask of
        // 0xffffff. Taking the smaller value off keeps the unsigned difference from wrapping when
        // the count is below 8, and a full word is handled apart because a shift by 64 is
        // undefined.
        const size_t bytes_in_word = std::min<size_t>(8, count - std::min(count, 8 * i));
        mask[i] = bytes_in_word == 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * bytes_in_word) - 1;
        if (count > scan::vector_size) mask[i] = uint64_t{random()} << 32 | random();
        wanted[i] = words[i] & mask[i];
      }
      EXPECT_TRUE(scan::sse2::equal_under_mask(text, mask, wanted));
      EXPECT_TRUE(scan::portable::equal_under_mask(text, mask, wanted));
      // One bit of what is wanted changed, inside the mask or out of it.
      const size_t bit = random() % 128;
      wanted[bit / 64] ^= uint64_t{1} << bit % 64;
      const bool inside = (mask[bit / 64] >> bit % 64 & 1) != 0;
      // For a bit outside the mask the two need only agree, as no particular answer is asked for.
      // Inside it, the change has to be noticed.
      ASSERT_EQ(scan::sse2::equal_under_mask(text, mask, wanted),
                scan::portable::equal_under_mask(text, mask, wanted))
          << count << " bytes, bit " << bit << " of " << shown(text, scan::vector_size);
      if (inside) {
        EXPECT_FALSE(scan::sse2::equal_under_mask(text, mask, wanted));
      }
    }
  }
}

TEST(ByteScan, LowestBitAgreesWithItsTwin) {
  std::mt19937_64 random{9};
  for (uint64_t bit = 0; bit < 64; ++bit) {
    for (const uint64_t above : {uint64_t{0}, ~uint64_t{0}, uint64_t{random()}}) {
      // The bits above the lowest one are all clear, all set or random, and must not affect the
      // result. Bit 63 has none above it, and the shift by 64 that it would need is undefined. The
      // mask is never zero, so nothing is asked about that case.
      const uint64_t mask = uint64_t{1} << bit | (bit == 63 ? 0 : above << (bit + 1));
      EXPECT_EQ(scan::sse2::lowest_bit(mask), bit);
      EXPECT_EQ(scan::portable::lowest_bit(mask), bit);
    }
  }
}

// A count kept in byte lanes can reach only 255 before it has to be added up, hence the long text
// of feeds. Its seven extra bytes leave a tail shorter than a vector.
TEST(ByteScan, LineFeedCountAgreesWithItsTwin) {
  std::mt19937 random{10};
  // A text of feeds alone fills every lane of the vector count, in more than one round.
  std::vector<std::string> texts{std::string(2 * 255 * scan::vector_size + 7, '\n')};
  for (int round = 0; round < 300; ++round) {
    std::string text(random() % 5000, 'a');
    // A density of 0 leaves feeds to chance among random bytes, and 3 makes about three bytes in
    // four a feed.
    const unsigned density = random() % 4;
    for (char& c : text) c = random() % 4 < density ? '\n' : static_cast<char>(random());
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const auto block = std::make_unique<char[]>(text.size());
    std::memcpy(block.get(), text.data(), text.size());
    // Starting at 3 moves the text off its alignment. The minimum keeps the remaining size from
    // wrapping for texts shorter than that.
    for (const size_t start : {size_t{0}, std::min<size_t>(3, text.size())}) {
      ASSERT_EQ(scan::sse2::line_feed_count(block.get() + start, text.size() - start),
                scan::portable::line_feed_count(block.get() + start, text.size() - start))
          << text.size() << " bytes from " << start;
    }
  }
}

// The wide kernels are called through functions that carry `KEL_AVX2_CODE`, so the test body
// itself needs no AVX2 and can get as far as its skip on any x86 processor.
KEL_AVX2_CODE uint64_t wide_window(const char* text, char* copy) {
  return scan::avx2::ordinary_run_ends_in_window(text, copy);
}

KEL_AVX2_CODE void wide_copy(const char* text, char* copy) { scan::avx2::copy_window(text, copy); }

TEST(ByteScan, WideWindowFindsWhatTheNarrowTwinsFind) {
  if (!scan::avx2::available()) {
    GTEST_SKIP() << "this processor lacks AVX2 or BMI, so the wide scan cannot run here";
  }
  constexpr size_t size = scan::avx2::window_size;
  for (const auto& block : Blocks{size}) {
    const char* text = block.get();
    uint64_t narrow = 0;
    for (size_t at = 0; at < size; at += scan::vector_size) {
      // Each narrow mask moves to its block's place in the window, so byte 3 of the block at 16
      // becomes bit 19. It is widened first because the shift can go past 32 bits.
      narrow |= uint64_t{scan::portable::ordinary_run_ends(text + at)} << at;
    }
    char copy[size + 1] = {};
    // The mark behind the window shows a copy that writes too far, since the comparison below
    // takes in that byte as well.
    copy[size] = '!';
    ASSERT_EQ(wide_window(text, copy), narrow) << shown(text, size);
    ASSERT_EQ(std::string_view(copy, size + 1), std::string(text, size) + '!');
    // A fresh buffer is used, so that bytes left by the first copy cannot pass for the work of
    // this one.
    char copied_alone[size + 1] = {};
    copied_alone[size] = '!';
    wide_copy(text, copied_alone);
    ASSERT_EQ(std::string_view(copied_alone, size + 1), std::string(text, size) + '!');
  }
}

#endif

}  // namespace
