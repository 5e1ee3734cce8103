// The ways of one set of the instruction cache, filled with texts of one length: each keeps its
// own bytes, the one used longest ago is the one pushed out, and what was stored under another
// count of the settings is not found.

#include "assembler/config/x86/statement_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kel::x86 {
namespace {

constexpr size_t ways = CachedStatement::ways;
constexpr uint64_t settings_count = 7;

class OneSet : public testing::Test {
 protected:
  std::optional<std::vector<uint8_t>> bytes_of(const std::string& text,
                                               uint64_t count_now = settings_count) {
    const CachedStatement* const entry = CacheSet{slots.data(), count_now}.find(text);
    if (entry == nullptr) return std::nullopt;
    return std::vector<uint8_t>{entry->bytes().begin(), entry->bytes().end()};
  }

  void store(size_t n, cache_place place = cache_place::front) {
    const std::vector<uint8_t> own = bytes(n);
    CachedStatement::store(set, place, text(n), own);
  }

  // All texts are of one length, and each one's bytes end with its own number.
  static std::string text(size_t n) { return "movl $" + std::to_string(100 + n) + ",%eax"; }
  static std::vector<uint8_t> bytes(size_t n) { return {0x90, static_cast<uint8_t>(n)}; }

  std::array<CachedStatement, ways> slots{};
  const CacheSet<CachedStatement> set{slots.data(), settings_count};
};

TEST_F(OneSet, KeepsEachTextWithItsOwnBytes) {
  for (size_t n = 0; n < ways; ++n) store(n);
  // Forward and backward, so that each is found behind the others as well as in front.
  for (int round = 0; round < 2; ++round) {
    for (size_t n = 0; n < ways; ++n) EXPECT_EQ(bytes_of(text(n)), bytes(n)) << n;
    for (size_t n = ways; n-- > 0;) EXPECT_EQ(bytes_of(text(n)), bytes(n)) << n;
  }
  EXPECT_EQ(bytes_of(text(ways)), std::nullopt);
  EXPECT_EQ(bytes_of(text(0), settings_count + 1), std::nullopt);
}

TEST_F(OneSet, PushesOutTheTextUsedLongestAgo) {
  for (size_t n = 0; n < ways; ++n) store(n);
  ASSERT_EQ(bytes_of(text(0)), bytes(0));  // now text 1 waited longest
  store(ways);
  EXPECT_EQ(bytes_of(text(1)), std::nullopt);
  for (const size_t n : {size_t{0}, ways}) EXPECT_EQ(bytes_of(text(n)), bytes(n)) << n;

  // One stored behind takes the place of the one that waited longest, and leaves the front.
  store(ways + 1, cache_place::back);
  EXPECT_TRUE(set.first().holds(text(ways), settings_count));
  EXPECT_EQ(bytes_of(text(ways + 1)), bytes(ways + 1));
  EXPECT_EQ(bytes_of(text(ways)), bytes(ways));
}

}  // namespace
}  // namespace kel::x86
