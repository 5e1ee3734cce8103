// The scans that find the bytes of a few kinds among 16 (or, with wider vectors, 64) a vector at a
// time, for the scrubber, the statement reader, the statement cache and the listing. Each vector
// kernel stands beside its portable twin, which says by a test of one byte what the kernel finds;
// tests hold the two to each other on every byte value in every place. A build with
// KEL_PORTABLE_KERNELS uses the twins alone, as a build for a processor without these vectors
// would, so that every path around them is built and tested too.
//
// A kernel reads all its bytes, whatever it finds among them: the caller sees that they can be
// read. Bit `i` of a mask stands for the byte at `text + i`.

#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__x86_64__) && defined(__GNUC__)
#define KEL_HAS_X86_KERNELS 1
#include <immintrin.h>
#endif
#if defined(KEL_HAS_X86_KERNELS) && !defined(KEL_PORTABLE_KERNELS)
#define KEL_USES_X86_KERNELS 1
#endif

namespace kel::byte_scan {

inline constexpr size_t vector_size = 16;

// The bytes that end an ordinary run of the scrubber's: the white space, the quote and '#' with
// every byte below them, found by one comparison, and two pairs of bytes that differ in one bit,
// found by another each. The scrubber hands such a byte that is ordinary over to its rules.
namespace ordinary_run {
inline constexpr uint8_t highest_low = '#';
inline constexpr uint8_t colon_mask = 0xfe;  // ':' with ';'
inline constexpr uint8_t colon_pair = ':';
inline constexpr uint8_t slash_mask = 0xf7;  // '\'' with '/'
inline constexpr uint8_t slash_pair = '\'';
}  // namespace ordinary_run

constexpr bool ends_ordinary_run(uint8_t c) {
  using namespace ordinary_run;
  return c <= highest_low || (c & colon_mask) == colon_pair || (c & slash_mask) == slash_pair;
}

// The bytes that end a run in a string: the quote, a backslash and a newline.
constexpr bool ends_string_run(uint8_t c) { return c == '"' || c == '\\' || c == '\n'; }

// The bytes that may end a statement or stop the plain scan for its end: the separator, the quote,
// the backslash, and the NUL and the newline with every control character between them.
constexpr bool may_end_statement(uint8_t c) {
  return c <= '\n' || c == ';' || c == '"' || c == '\\';
}

constexpr bool is_capital(uint8_t c) { return c >= 'A' && c <= 'Z'; }

// The bytes at which the statement cache's scan for numbers stops: a digit, a parenthesis, and the
// mark that the cache puts in a number's place.
constexpr bool stops_number_scan(uint8_t c, char mark) {
  return (c >= '0' && c <= '9') || c == '(' || c == ')' || c == static_cast<uint8_t>(mark);
}

constexpr bool is_line_end(uint8_t c) { return c == '\n' || c == '\r'; }

// One byte at a time.
namespace portable {

template <class Test>
[[gnu::always_inline]] inline uint32_t bits_of(const char* text, Test is_found) {
  uint32_t mask = 0;
  for (size_t i = 0; i < vector_size; ++i) {
    if (is_found(static_cast<uint8_t>(text[i]))) mask |= uint32_t{1} << i;
  }
  return mask;
}

[[gnu::always_inline]] inline uint32_t ordinary_run_ends(const char* text) {
  return bits_of(text, ends_ordinary_run);
}

[[gnu::always_inline]] inline uint32_t string_run_ends(const char* text) {
  return bits_of(text, ends_string_run);
}

[[gnu::always_inline]] inline uint32_t statement_end_candidates(const char* text) {
  return bits_of(text, may_end_statement);
}

[[gnu::always_inline]] inline uint32_t capitals(const char* text) {
  return bits_of(text, is_capital);
}

[[gnu::always_inline]] inline uint32_t number_scan_stops(const char* text, char mark) {
  return bits_of(text, [mark](uint8_t c) { return stops_number_scan(c, mark); });
}

[[gnu::always_inline]] inline uint32_t line_ends(const char* text) {
  return bits_of(text, is_line_end);
}

// Whether the 16 bytes at `text`, masked by `mask`, are `wanted`. Both are two words, aligned as a
// vector is.
[[gnu::always_inline]] inline bool equal_under_mask(const char* text, const uint64_t* mask,
                                                    const uint64_t* wanted) {
  uint64_t words[2];
  std::memcpy(words, text, sizeof words);
  return (words[0] & mask[0]) == wanted[0] && (words[1] & mask[1]) == wanted[1];
}

// The index of the lowest bit set in a mask that is not zero.
[[gnu::always_inline]] inline uint64_t lowest_bit(uint64_t mask) {
  return static_cast<uint64_t>(std::countr_zero(mask));
}

// The number of line feeds among the `size` bytes at `text`, which are all that it reads.
inline size_t line_feed_count(const char* text, size_t size) {
  return static_cast<size_t>(std::count(text, text + size, '\n'));
}

}  // namespace portable

#if defined(KEL_HAS_X86_KERNELS)
// With the vectors that every processor of this family has.
namespace sse2 {

[[gnu::always_inline]] inline __m128i load(const char* text) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
}

[[gnu::always_inline]] inline uint32_t bits_of(__m128i found) {
  return static_cast<uint32_t>(_mm_movemask_epi8(found));
}

// The bytes that are `value` once masked by `mask`.
[[gnu::always_inline]] inline __m128i masked_is(__m128i bytes, uint8_t mask, uint8_t value) {
  const __m128i masked = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(mask)));
  return _mm_cmpeq_epi8(masked, _mm_set1_epi8(static_cast<char>(value)));
}

[[gnu::always_inline]] inline __m128i is(__m128i bytes, char c) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// The bytes from 0 to `highest`, by one comparison.
[[gnu::always_inline]] inline __m128i up_to(__m128i bytes, uint8_t highest) {
  return _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(static_cast<char>(highest))), bytes);
}

[[gnu::always_inline]] inline uint32_t ordinary_run_ends(const char* text) {
  using namespace ordinary_run;
  const __m128i bytes = load(text);
  const __m128i pairs = _mm_or_si128(masked_is(bytes, colon_mask, colon_pair),
                                     masked_is(bytes, slash_mask, slash_pair));
  return bits_of(_mm_or_si128(up_to(bytes, highest_low), pairs));
}

[[gnu::always_inline]] inline uint32_t string_run_ends(const char* text) {
  const __m128i bytes = load(text);
  return bits_of(_mm_or_si128(_mm_or_si128(is(bytes, '"'), is(bytes, '\\')), is(bytes, '\n')));
}

[[gnu::always_inline]] inline uint32_t statement_end_candidates(const char* text) {
  const __m128i bytes = load(text);
  return bits_of(_mm_or_si128(_mm_or_si128(up_to(bytes, '\n'), is(bytes, ';')),
                              _mm_or_si128(is(bytes, '"'), is(bytes, '\\'))));
}

[[gnu::always_inline]] inline uint32_t capitals(const char* text) {
  const __m128i from_a = _mm_sub_epi8(load(text), _mm_set1_epi8('A'));
  return bits_of(up_to(from_a, 'Z' - 'A'));
}

[[gnu::always_inline]] inline uint32_t number_scan_stops(const char* text, char mark) {
  const __m128i bytes = load(text);
  const __m128i digits = up_to(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), 9);
  static_assert(('(' | 1) == ')');
  const __m128i parentheses = is(_mm_or_si128(bytes, _mm_set1_epi8(1)), ')');
  return bits_of(_mm_or_si128(digits, _mm_or_si128(parentheses, is(bytes, mark))));
}

[[gnu::always_inline]] inline uint32_t line_ends(const char* text) {
  const __m128i bytes = load(text);
  return bits_of(_mm_or_si128(is(bytes, '\n'), is(bytes, '\r')));
}

[[gnu::always_inline]] inline bool equal_under_mask(const char* text, const uint64_t* mask,
                                                    const uint64_t* wanted) {
  const __m128i masks = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i wanted_bytes = _mm_load_si128(reinterpret_cast<const __m128i*>(wanted));
  constexpr uint32_t all_bytes = 0xffff;
  return bits_of(_mm_cmpeq_epi8(_mm_and_si128(load(text), masks), wanted_bytes)) == all_bytes;
}

// The library's count comes as an int, whose widening and a guard against a false dependence of
// the instruction on its target would add two more instructions to every use.
[[gnu::always_inline]] inline uint64_t lowest_bit(uint64_t mask) {
  uint64_t index;
  __asm__("tzcnt %1, %0" : "=r"(index) : "rm"(mask) : "cc");
  return index;
}

// A vector counts the line feeds in bytes, one for each lane, which are added up before any can
// overflow; the bytes after the last whole vector are counted one by one.
inline size_t line_feed_count(const char* text, size_t size) {
  constexpr size_t most_vectors_a_round = 255;
  const __m128i line_feeds = _mm_set1_epi8('\n');
  size_t count = 0;
  size_t at = 0;
  while (at + vector_size <= size) {
    __m128i lanes = _mm_setzero_si128();
    for (size_t round = 0; round < most_vectors_a_round && at + vector_size <= size;
         ++round, at += vector_size) {
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(load(text + at), line_feeds));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
  return count + portable::line_feed_count(text + at, size - at);
}

}  // namespace sse2

// Code for processors with vectors twice as wide, and with the instruction that clears the lowest
// bit of a mask, which saves one at every run end. Whoever calls it asks `available` first.
#define KEL_AVX2_CODE __attribute__((target("avx2,bmi")))

namespace avx2 {

bool available();

inline constexpr size_t window_size = 64;
inline constexpr size_t size = 2 * vector_size;

// The bytes that the scan compares with, a vector of each. They are read where an operand needs
// them, which costs nothing, rather than built on every call by three instructions each.
struct run_end_tests {
  alignas(size) uint8_t highest[size];
  alignas(size) uint8_t colon_mask[size];
  alignas(size) uint8_t colon_pair[size];
  alignas(size) uint8_t slash_mask[size];
  alignas(size) uint8_t slash_pair[size];
};

constexpr run_end_tests make_run_end_tests() {
  run_end_tests tests{};
  for (size_t i = 0; i < size; ++i) {
    tests.highest[i] = ordinary_run::highest_low;
    tests.colon_mask[i] = ordinary_run::colon_mask;
    tests.colon_pair[i] = ordinary_run::colon_pair;
    tests.slash_mask[i] = ordinary_run::slash_mask;
    tests.slash_pair[i] = ordinary_run::slash_pair;
  }
  return tests;
}

inline constexpr run_end_tests the_run_end_tests = make_run_end_tests();

[[gnu::always_inline]] KEL_AVX2_CODE inline __m256i test_vector(const uint8_t* bytes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

[[gnu::always_inline]] KEL_AVX2_CODE inline __m256i load(const char* text) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
}

[[gnu::always_inline]] KEL_AVX2_CODE inline void store(char* text, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(text), bytes);
}

// Copies the window of 64 bytes at `text` to `copy`, and finds the ends of ordinary runs in it.
[[gnu::always_inline]] KEL_AVX2_CODE inline uint64_t ordinary_run_ends_in_window(const char* text,
                                                                                 char* copy) {
  const run_end_tests* tests = &the_run_end_tests;
  __asm__("" : "+r"(tests));  // hides the values, which the compiler would build
  uint64_t mask = 0;
#pragma GCC unroll 2
  for (size_t i = 0; i < window_size; i += size) {
    const __m256i bytes = load(text + i);
    store(copy + i, bytes);
    const __m256i low =
        _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, test_vector(tests->highest)), bytes);
    const __m256i colons = _mm256_cmpeq_epi8(
        _mm256_and_si256(bytes, test_vector(tests->colon_mask)), test_vector(tests->colon_pair));
    const __m256i slashes = _mm256_cmpeq_epi8(
        _mm256_and_si256(bytes, test_vector(tests->slash_mask)), test_vector(tests->slash_pair));
    const __m256i any = _mm256_or_si256(low, _mm256_or_si256(colons, slashes));
    mask |= uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(any))} << i;
  }
  return mask;
}

[[gnu::always_inline]] KEL_AVX2_CODE inline void copy_window(const char* text, char* copy) {
#pragma GCC unroll 2
  for (size_t i = 0; i < window_size; i += size) store(copy + i, load(text + i));
}

}  // namespace avx2
#endif

// The kernels that this build uses.
#if defined(KEL_USES_X86_KERNELS)
using namespace sse2;
#else
using namespace portable;
#endif

}  // namespace kel::byte_scan
