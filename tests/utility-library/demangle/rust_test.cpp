/*
 * Runs the Rust demangler over tables of mangled names and the text each should give, for the
 * legacy form that starts with _ZN and the v0 form that starts with _R. Each table goes to
 * expect_texts with the flags to use, and a row marked refused holds a name that must be rejected
 * as a whole. Two checks stay outside the tables: one looks at just the end of a long text, the
 * other collects the pieces from the callback to see where output stops.
 */
#include "utility-library/demangle/rust/rust.h"

#include "tests/utility-library/demangle/cases.h"

namespace util {
namespace {

using tests::expect_texts;
using tests::refused;

TEST(DemangleRust, LegacySymbols) {
  // A name is a run of parts with decimal lengths, and the last part, 17h with sixteen hex digits,
  // is a hash that the plain text leaves out. In the first row, 10 takes S$LT$T$GT$, which becomes
  // S<T>. The hash needs lower-case digits and enough different ones: 0123401234012340 has five
  // and passes, 0123012301230123 has four and is refused. An escape for a control character, such
  // as $u1f$, stays as written, and so does the rest of its part.
  expect_texts(
      DEMANGLE_RUST,
      {
          // As rustc makes them.
          {"_ZN1k10S$LT$T$GT$3get17hbb5ce1e9f6b09787E", "k::S<T>::get"},
          {"_ZN1k3all28_$u7b$$u7b$closure$u7d$$u7d$17h644d4d96d2bcfd3bE", "k::all::{{closure}}"},
          {"_ZN69_$LT$$RF$$BP$const$u20$u8$u20$as$u20$k..Tr$LT$$LP$u8$C$i8$RP$$GT$$GT$"
           "1m17ha4c1b413f4e9cf2dE",
           "<&*const u8 as k::Tr<(u8,i8)>>::m"},

          {"_ZN7a.b$SP$17h0123401234012340E", "a.b@"},
          {"_ZN9$u1f$$LT$9$LT$$u80$4$u7e17h0123456789abcdefE", "$u1f$$LT$::<$u80$::$u7e"},
          {"_ZN1a17h0123012301230123E", refused},
          {"_ZN1a17h0123456789abcdeFE", refused},
          {"_ZN3abc16h0123456789abcdeE", refused},
          {"_ZN1a17h0123456789abcdefEv", refused},
          {"_ZN1a017h0123456789abcdefE", refused},
          {"_ZN1-17h0123456789abcdefE", refused},
          {"_ZN17h0123456789abcdefE", refused},
      });
}

// As rustc makes them, for a crate called k.
TEST(DemangleRust, CompiledV0Symbols) {
  // B, a base-62 number and _ refer back to an offset counted from just after _R. The digits run
  // 0-9, a-z, A-Z, and the value is one more than they say. In the row for the tuple of k::S
  // types, Bl_ is 21 + 1 = 22, where the first k::S<u8> starts, and B2_ is 3, the crate root.
  expect_texts(
      DEMANGLE_RUST,
      {
          {"_RNCNCNvCsatdfoCJcp2e_1k3all00B5_", "k::all::{closure#0}::{closure#0}"},
          {"_RINvNtCsgEmfK2I1SDS_4core4hint9black_boxlECsatdfoCJcp2e_1k",
           "core::hint::black_box::<i32>"},
          {"_RNvMCsatdfoCJcp2e_1kINtB2_1ShE3getB2_", "<k::S<u8>>::get"},
          {"_RNvXs_CsatdfoCJcp2e_1kINtB4_1SAtj3_EINtB4_2TrhE1m",
           "<k::S<[u16; 3]> as k::Tr<u8>>::m"},
          {"_RNvYaINtCsatdfoCJcp2e_1k2TrhE1mB6_", "<i8 as k::Tr<u8>>::m"},
          {"_RNvNtCsatdfoCJcp2e_1ku9gre_6ka8iu10wgv71a119e", "k::größe::日本語"},
          {"_RNvNtCsatdfoCJcp2e_1ku9gre_6ka8iu20__bcher__o2a653d5043e", "k::größe::𐐀_bücher_α"},
          {"_RINvCsatdfoCJcp2e_1k1cKln5_Kb1_Kce9_Ko10000000000000000000000000_EB2_",
           "k::c::<-5, true, '\\u{e9}', 0x10000000000000000000000000>"},
          {"_RINvCsatdfoCJcp2e_1k1fTINtB2_1ShEBl_IBm_Bl_EEEB2_",
           "k::f::<(k::S<u8>, k::S<u8>, k::S<k::S<u8>>)>"},
          {"_RINvCsatdfoCJcp2e_1k1fTQShPeOTxEAfj10_EEB2_",
           "k::f::<(&mut [u8], *const str, *mut (i64,), [f32; 16])>"},
          {"_RINvCsatdfoCJcp2e_1k1fFG0_RL1_hQL0_hERL1_hEB2_",
           "k::f::<for<'a, 'b> fn(&'a u8, &'b mut u8) -> &'a u8>"},
          {"_RINvCsatdfoCJcp2e_1k1fFUKClvEzEB2_", "k::f::<unsafe extern \"C\" fn(i32, ...) -> !>"},
          {"_RINvCsatdfoCJcp2e_1k1fFK8C_unwindEuEB2_", "k::f::<extern \"C-unwind\" fn()>"},
          {"_RINvCsatdfoCJcp2e_1k1fDG_INtB2_2TrRL0_hEp3OutRL0_eEL_EB2_",
           "k::f::<dyn for<'a> k::Tr<&'a u8, Out = &'a str>>"},
          {"_RINvCsatdfoCJcp2e_1k1fDINtB2_2TrhEp3OuttNtNtCsgEmfK2I1SDS_4core6marker4SendEL_EB2_",
           "k::f::<dyn k::Tr<u8, Out = u16> + core::marker::Send>"},
          {"_RINvCsatdfoCJcp2e_1k1fDNtNtNtNtCsgEmfK2I1SDS_"
           "4core4iter6traits8iterator8Iteratorp4ItemhEL_EB2_",
           "k::f::<dyn core::iter::traits::iterator::Iterator<Item = u8>>"},
          {"_RINvCsatdfoCJcp2e_1k1fFG_RL0_DNtNtCsgEmfK2I1SDS_4core6marker4SendEL0_EuEB2_",
           "k::f::<for<'a> fn(&'a dyn core::marker::Send + 'a)>"},
          {"_RINvCsatdfoCJcp2e_1k1fTRDINtB2_2TrhEp3OuthEL_RDBn_p3OutaEL_EEB2_",
           "k::f::<(&dyn k::Tr<u8, Out = u8>, &dyn k::Tr<u8, Out = i8>)>"},
      });
}

TEST(DemangleRust, RareAndMalformedV0Symbols) {
  // Some refused rows would pass if a number wrapped: the length 18446744073709551617 is 2^64 + 1
  // and would become 1, and the character 100000000, in hex, would become 0 in 32 bits. Lifetimes
  // count outwards from the innermost binding, L0_ being the nearest, so L1_ under a binder of one
  // lifetime has nothing to name.
  expect_texts(
      DEMANGLE_RUST,
      {
          {"_RNXNSNvC1a06vtables0_1x", "a::{shim:vtable#0}::{X:x#2}"},
          {"_RIC1aL_TEKpKc41_Kca_Kc7e_Kb0_KB8_E",
           "a::<'_, (), _, 'A', '\\n', '\\u{7e}', false, _>"},
          {"_RIC1aKyffffffffffffffff_E", "a::<18446744073709551615>"},
          {"_Rc1a", refused},
          {"_RC1a.llvm", refused},
          {"_RC1aC1bC1c", refused},
          {"_RC18446744073709551617a", refused},
          {"_RN_C1a1b", refused},
          {"_RIC1agE", refused},
          {"_RIC1aKb2_E", refused},
          {"_RIC1aKj_E", refused},
          {"_RIC1aKc100000000_E", refused},
          {"_RIC1aDC1bEE", refused},
          {"_RIC1aFK0EuE", refused},
          // Lifetimes that no binder has bound.
          {"_RIC1aL0_E", refused},
          {"_RIC1aFG_RL1_hEuE", refused},
          {"_RIC1aFG_EuRL0_hE", refused},
          // Punycode that is missing, cut off, of a wrong digit, too large, and beyond Unicode.
          {"_RCu2a_", refused},
          {"_RCu6gre_6k", refused},
          {"_RCu3a_A", refused},
          {"_RCu21_99999999999999999999a", refused},
          {"_RCu6_99999a", refused},
      });
  // The count p_ is 25 + 1 = 26, and a binder holds one lifetime more, so 27 are named: 'a to 'z
  // use up the letters and the last one shows its index, 26.
  EXPECT_TRUE(tests::demangled("_RIC1aFGp_EuE", DEMANGLE_RUST).ends_with("'z, '_26> fn()>"));
}

TEST(DemangleRust, VerboseShowsHashesAndTypes) {
  // The crate's disambiguator sz_ is 35 + 1, plus one more for being present, so 37, which is
  // shown in hex as a[25]. The constant 2a is 42 in decimal.
  expect_texts(DEMANGLE_RUST | DEMANGLE_VERBOSE,
               {
                   {"_ZN4core3pad17h0123456789abcdefE", "core::pad::h0123456789abcdef"},
                   {"_RINvCsz_1a1fKj2a_KpE", "a[25]::f::<42: usize, _>"},
               });
}

TEST(DemangleRust, DeliversNothingAfterAnError) {
  std::string text;
  // The first h gives u8, but g is no type, so parsing fails after the comma has already gone out.
  // The h behind it must add nothing. A caller therefore has to discard the pieces it holds when
  // the result is false.
  EXPECT_FALSE(
      demangle_rust_callback("_RIC1ahghE", {}, [&](std::string_view piece) { text += piece; }));
  EXPECT_EQ(text, "a::<u8, ");
}

}  // namespace
}  // namespace util
