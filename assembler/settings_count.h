// What the shortcuts remember of a statement (an instruction's bytes, what a word in it was found
// to be, the template that its outline chose, the directive that its text begins with) holds only
// under the settings that were in force when it was found. So every change of a setting moves one
// count, and each entry keeps the count that it was made under and serves under no other. Settings
// are changed only through setters that move the count, so a new setting cannot leave an entry
// stale. The count has 64 bits: no number of changes brings it round to an old entry's again.
//
// A setting that holds only while one directive reads its operands gives the count back when it
// is undone, if nothing else has changed meanwhile: the settings are then those that the earlier
// entries were made under, and they serve again. The count that it had meanwhile never comes back.

#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace kel {

class SettingsCount {
 public:
  // Never 0, the count of an empty entry.
  static uint64_t now() { return now_; }

  // For a setter, before it changes anything.
  static void change() { now_ = ++last_given_; }

 private:
  template <typename T>
  friend class ScopedSetting;

  static inline constinit uint64_t now_ = 1;
  static inline constinit uint64_t last_given_ = 1;
};

// Gives a setting another value until the end of the scope. The scope opens and closes within one
// directive: an instruction that took the count before it and stored its result after it would
// keep what the scope's setting made under the count of the others.
template <typename T>
class ScopedSetting {
 public:
  ScopedSetting(T& setting, std::type_identity_t<T> value) : setting_(setting) {
    SettingsCount::change();
    count_ = SettingsCount::now();
    saved_ = std::exchange(setting, std::move(value));
  }
  ~ScopedSetting() {
    setting_ = std::move(saved_);
    if (SettingsCount::now() == count_) {
      SettingsCount::now_ = count_before_;
    } else {
      SettingsCount::change();
    }
  }

  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  T& setting_;
  T saved_{};
  uint64_t count_before_ = SettingsCount::now();
  uint64_t count_ = 0;
};

}  // namespace kel
