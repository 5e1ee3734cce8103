/*
 * Fills a buffer through ByteWriter and reads it back through ByteReader, then takes a reader past
 * its end in several ways to show that the failure lasts.
 */
#include "utility-library/byte_reader.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"
#include "utility-library/byte_writer.h"

namespace util {
namespace {

TEST(ByteReader, ReadsWhatTheWriterWrote) {
  std::array<uint8_t, 16> bytes{};
  ByteWriter out{bytes};
  out.u16(0x1234);
  out.u32_big_endian(0x01020304);
  out.padded_string("ab", 3);
  out.c_string("c");
  // As ULEB128, e5 8e 26 is 101 + (14 << 7) + (38 << 14) = 624485; as SLEB128, 80 7f is -128.
  out.text(tests::from_hex("e5 8e 26 80 7f"));
  EXPECT_TRUE(out.ok());
  // The buffer is full by now: 2 + 4 + 3 + 2 + 5 = 16.
  out.u8(1);
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(tests::to_hex(bytes), "34 12 01 02 03 04 61 62 00 63 00 e5 8e 26 80 7f");

  ByteReader in{bytes};
  EXPECT_EQ(in.u16(), 0x1234);
  EXPECT_EQ(in.u32_big_endian(), 0x01020304U);
  EXPECT_EQ(in.padded_string(3), "ab");
  EXPECT_EQ(in.c_string(), "c");
  EXPECT_EQ(in.uleb128(), 624485U);
  EXPECT_EQ(in.sleb128(), -128);
  EXPECT_TRUE(in.ok() && in.at_end());
}

TEST(ByteReader, EveryWayPastTheEndFailsForGood) {
  void (*const overruns[])(ByteReader&) = {
      [](ByteReader& in) { in.u32(); },
      [](ByteReader& in) { in.c_string(); },
      [](ByteReader& in) { in.uleb128(); },
      [](ByteReader& in) { in.seek(4); },
      [](ByteReader& in) { in.skip(UINT64_MAX); },
      [](ByteReader& in) { in = in.take(4); },
  };
  for (const auto overrun : overruns) {
    // No byte is zero and each has its high bit set, so neither a string nor a number finds its
    // end.
    ByteReader in{as_bytes("\x81\x82\x83")};
    overrun(in);
    // Position 0 is in range, yet going there must not revive the reader: u8 gives 0, not 0x81.
    in.seek(0);
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok());
  }
}

}  // namespace
}  // namespace util
