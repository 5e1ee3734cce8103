/*
 * Checks how demangle_symbol picks a language, and what the Ada decoder makes of names. Languages
 * come from the options or, where these name none, from the current style, which is state that the
 * whole process shares. The style test therefore has to put the automatic style back before it
 * ends.
 */
#include "tests/utility-library/demangle/cases.h"

namespace util {
namespace {

using tests::demangled;
using tests::refused;

TEST(DemangleSymbol, TriesTheChosenLanguagesInOrder) {
  // A legacy Rust name is also a valid Itanium name whose last part is h and sixteen hex digits,
  // 17 characters in all. Automatic mode tries Rust first and drops that part, while Itanium alone
  // keeps it.
  const std::string legacy_rust = "_ZN1a1b17h0123456789abcdefE";
  EXPECT_EQ(demangled("_Z1fv", {}), "f");
  EXPECT_EQ(demangled("_Z1fv", DEMANGLE_AUTO | DEMANGLE_PARAMS), "f()");
  EXPECT_EQ(demangled(legacy_rust, {}), "a::b");
  EXPECT_EQ(demangled(legacy_rust, DEMANGLE_ITANIUM), "a::b::h0123456789abcdef");
  // A language chosen by its own flag has the last word: when Rust refuses, Itanium is not asked,
  // and below Itanium keeps D from being asked. With DEMANGLE_AUTO the search goes on, but it
  // reaches D only if D is chosen too.
  EXPECT_EQ(demangled("_Z1fv", DEMANGLE_RUST | DEMANGLE_ITANIUM), refused);
  EXPECT_EQ(demangled("_Dmain", DEMANGLE_AUTO), refused);
  EXPECT_EQ(demangled("_Dmain", DEMANGLE_ITANIUM | DEMANGLE_D), refused);
  EXPECT_EQ(demangled("_Dmain", DEMANGLE_AUTO | DEMANGLE_JAVA | DEMANGLE_D), "D main");
  // Ada answers with a bracketed name instead of refusing, so D behind it gets no turn.
  EXPECT_EQ(demangled("_Dmain", DEMANGLE_ADA | DEMANGLE_D), "<_Dmain>");
}

TEST(DemangleSymbol, FollowsTheCurrentStyle) {
  EXPECT_EQ(demangle_style_from_name("Rust"), demangle_style::unknown);
  // A style that cannot be set yields unknown and leaves the current one in place.
  EXPECT_EQ(demangle_set_style(demangle_style::unknown), demangle_style::unknown);
  EXPECT_EQ(demangle_set_style(demangle_style{0x4004}), demangle_style::unknown);
  EXPECT_EQ(current_demangle_style(), demangle_style::automatic);

  EXPECT_EQ(demangle_set_style(demangle_style_from_name("tolm")), demangle_style::ada);
  // No language is given here, so the style decides; on the next line the option overrules the
  // style.
  EXPECT_EQ(demangled("a__b", DEMANGLE_PARAMS), "a.b");
  EXPECT_EQ(demangled("_Z1fv", DEMANGLE_ITANIUM), "f");

  EXPECT_EQ(demangle_set_style(demangle_style::none), demangle_style::none);
  // With the style none, even a chosen language is ignored and the name comes back as it was.
  EXPECT_EQ(demangled("_Z1fv", DEMANGLE_ITANIUM), "_Z1fv");
  // Left at none, the style would make later tests get their names back undecoded.
  demangle_set_style(demangle_style::automatic);
}

TEST(DemangleAda, DecodesNamesAndBracketsOthers) {
  // Two underscores become a dot, and a number behind them is an overload's and is dropped; behind
  // a single underscore, as in put_2, it belongs to the name. What cannot be decoded is put in
  // angle brackets, unless it has them already. The prefix _ada_ is gone even then, so _ada_Foo
  // gives <Foo>.
  tests::expect_texts(DEMANGLE_ADA, {
                                        {"_ada_foo__bar", "foo.bar"},
                                        {"text_io__put_2", "text_io.put_2"},
                                        {"pkg__Oadd", "pkg.\"+\""},
                                        {"pkg__Oexpon__2", "pkg.\"**\""},
                                        {"pkg__proc__2_1Xnb", "pkg.proc"},
                                        {"pkg__procXb.5", "pkg.proc"},
                                        {"pkg__tTKB", "pkg.t"},
                                        {"pkg__tTK__inner", "pkg.t.inner"},
                                        {"aSO__bSR", "a'Output.b'Read"},
                                        {"aSR.5", "<aSR.5>"},
                                        {"pkg__tDF", "pkg.t.Finalize"},
                                        {"pkg__tDAxyz", "pkg.t.Adjust"},
                                        {"pkg___elabsXYZ", "pkg'Elab_Spec"},
                                        {"pkg___assign", "pkg.\":=\""},
                                        {"pkg__p_E3s", "pkg.p"},
                                        {"pkgN", "pkg"},
                                        {"pkgP", "pkg"},
                                        {"_ada_Foo", "<Foo>"},
                                        {"<pkg>", "<pkg>"},
                                        {"", "<>"},
                                    });
  // Many of these are one step from a valid name: pkg__p_E3 only lacks the s that ends pkg__p_E3s
  // above.
  for (const std::string name :
       {"Oadd", "pkg__Onone", "pkg__tTKX", "pkg__tSQ", "pkg__tSRx", "pkgDX", "pkg___foo",
        "pkg____size", "pkg__p_E3", "pkgE", "pkgS", "pkg_", "pkg__", "pkg.x", "pkg__2__a"}) {
    EXPECT_EQ(demangled(name, DEMANGLE_ADA), "<" + name + ">");
  }
}

}  // namespace
}  // namespace util
