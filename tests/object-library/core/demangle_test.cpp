/*
 * Checks which parts of a symbol name qiv_demangle removes, keeps or refuses, with the target's
 * leading character taken from an empty file opened for that target.
 */
#include "object-library/core/demangle.h"

#include <gtest/gtest.h>

#include "tests/support/objects.h"

namespace qiv {
namespace {

using util::DEMANGLE_PARAMS;

TEST(Demangle, DropsTheLeadingCharacterOfTheTarget) {
  const OwnedFile coff = tests::open_bytes("", &tests::target_named("pe-i386"));
  EXPECT_EQ(qiv_demangle(coff.get(), "__Z1fi", DEMANGLE_PARAMS), "f(int)");
  // This is no mangled name, but a result still comes back because the underscore was dropped;
  // "main" loses nothing and gives nullopt.
  EXPECT_EQ(qiv_demangle(coff.get(), "_main@8", DEMANGLE_PARAMS), "main@8");
  EXPECT_EQ(qiv_demangle(coff.get(), "main", DEMANGLE_PARAMS), std::nullopt);
  EXPECT_EQ(qiv_demangle(coff.get(), "", DEMANGLE_PARAMS), std::nullopt);

  const OwnedFile binary = tests::open_bytes("", &tests::target_named("binary"));
  EXPECT_EQ(qiv_demangle(binary.get(), "_Z1fi", {}), "f");
  EXPECT_EQ(qiv_demangle(binary.get(), "_main", {}), std::nullopt);
}

TEST(Demangle, KeepsThePrefixAndTheVersion) {
  // Without a file no leading character is dropped. The dots and dollar sign are set aside and put
  // back, as is the version.
  EXPECT_EQ(qiv_demangle(nullptr, "..$_Z1fi@@V1.0", DEMANGLE_PARAMS), "..$f(int)@@V1.0");
  EXPECT_EQ(qiv_demangle(nullptr, "..", DEMANGLE_PARAMS), std::nullopt);
  EXPECT_EQ(qiv_demangle(nullptr, ".@_Z1fi", DEMANGLE_PARAMS), std::nullopt);
}

}  // namespace
}  // namespace qiv
