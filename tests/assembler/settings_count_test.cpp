// A setting that holds for a scope gives the count back when nothing else changed meanwhile, and
// the count that it had meanwhile never comes again, so an entry made under it never serves.

#include "assembler/settings_count.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kel {
namespace {

TEST(SettingsCount, ScopedSettingGivesTheCountBackOnlyWhenNothingElseChanged) {
  int setting = 1;
  const uint64_t before = SettingsCount::now();
  uint64_t inside = 0;
  {
    const ScopedSetting scope{setting, 2};
    EXPECT_EQ(setting, 2);
    inside = SettingsCount::now();
    EXPECT_NE(inside, before);
    {
      const ScopedSetting nested{setting, 3};
      EXPECT_NE(SettingsCount::now(), inside);
    }
    EXPECT_EQ(SettingsCount::now(), inside);
  }
  EXPECT_EQ(setting, 1);
  EXPECT_EQ(SettingsCount::now(), before);

  // Another change within the scope leaves settings that no earlier count stood for.
  {
    const ScopedSetting scope{setting, 2};
    SettingsCount::change();
  }
  EXPECT_EQ(setting, 1);
  const uint64_t after = SettingsCount::now();
  EXPECT_NE(after, before);
  EXPECT_NE(after, inside);

  // Nor does a later change come back to a count that a scope had.
  SettingsCount::change();
  EXPECT_GT(SettingsCount::now(), after);
}

}  // namespace
}  // namespace kel
