/*
 * Runs format recognition over lists of made-up targets and checks both the choice and that
 * rejected targets leave no trace in the file. Each recogniser changes the file through build
 * before it accepts or refuses, so the core has to undo that work. An accepting one also returns a
 * cleanup, and open_matches counts those not yet run. The last test looks up real targets by name,
 * triplet and environment.
 */
#include "object-library/core/recognition.h"

#include <gmock/gmock.h>

#include "tests/object-library/core/bare_file.h"

namespace qiv {
namespace {

int open_matches = 0;

// Every recogniser first builds something, as a real one does before it knows.
void build(qiv_file& file) {
  qiv_make_section(file, file.target->name);
  qiv_new<std::string>(file, std::string(100, 'x'));
  file.flags.set(QIV_FILE_HAS_SYMBOLS);
  file.start_address = 1;
  file.has_archive_map = true;
}

qiv_cleanup refuse(qiv_file& file) {
  build(file);
  return fail(qiv_error::wrong_format);
}

// The cleanup must run for each match that is given up; otherwise open_matches ends above the one
// match that is kept.
qiv_cleanup accept(qiv_file& file) {
  build(file);
  ++open_matches;
  return [](qiv_file&) { --open_matches; };
}

// The error set before accepting marks the match as partial: it loses to a full match but is
// chosen when it is the only one.
qiv_cleanup accept_partly(qiv_file& file) {
  qiv_set_error(qiv_error::wrong_object_format);
  return accept(file);
}

// The flag is static and never reset, so this accepts once in the whole run; a second case that
// used it would see a refusal from the start.
qiv_cleanup accept_once(qiv_file& file) {
  static bool accepted = false;
  return std::exchange(accepted, true) ? refuse(file) : accept(file);
}

// The same check serves all four formats. A lower priority number wins, so weak, with 9, loses to
// the others.
constexpr qiv_target target(const char* name, qiv_cleanup (*check)(qiv_file&),
                            uint8_t priority = 0) {
  return {.name = name, .match_priority = priority, ._check_format = {check, check, check, check}};
}

constexpr qiv_target no = target("no", refuse), one = target("one", accept),
                     two = target("two", accept), weak = target("weak", accept, 9),
                     partial = target("partial", accept_partly),
                     fickle = target("fickle", accept_once);

TEST(Recognition, ChoosesAmongTheTargetsAndLeavesNothingOfTheOthers) {
  // A tie between one and two is ambiguous when they are the only matches, but goes to the first
  // of them when weak matches as well. With weak and fickle, fickle wins and then refuses when it
  // is run again, so nothing is recognised.
  const struct {
    std::vector<const qiv_target*> targets;
    const qiv_target* chosen;
    qiv_error error = qiv_error::no_error;
    std::vector<std::string_view> candidates;
  } cases[] = {
      {{&no, &one, &no}, &one},
      {{&weak, &no, &two}, &two},
      {{&weak, &one, &two}, &one},
      {{&partial, &one}, &one},
      {{&no, &partial}, &partial},
      {{&no, &no}, nullptr, qiv_error::file_not_recognized},
      {{&weak, &fickle}, nullptr, qiv_error::file_not_recognized},
      {{&one, &no, &two}, nullptr, qiv_error::file_ambiguously_recognized, {"one", "two"}},
  };
  // The handler is global, so the old one is kept and put back after the loop.
  const auto handler = qiv_set_assert_handler([](std::string_view, util::FormatArguments) {});
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const OwnedFile file = bare_file(qiv_direction::read);
    // Without this the file's own target would go first, as in the next test.
    file->target_was_defaulted = true;
    open_matches = 0;
    const uint32_t first_id = _qiv_next_section_id;
    // One number stands for everything that build leaves behind: one section, start address 1 and
    // one section id if a target was chosen, and 0 of each if not.
    const uint32_t kept = c.chosen != nullptr ? 1 : 0;

    std::vector<std::string_view> candidates;
    EXPECT_EQ(_qiv_check_format_among(c.targets, *file, qiv_format::archive, &candidates),
              kept == 1);
    EXPECT_EQ(candidates, c.candidates);
    EXPECT_EQ(open_matches, static_cast<int>(kept));
    EXPECT_EQ(file->section_count, kept);
    EXPECT_EQ(file->start_address, kept);
    EXPECT_EQ(file->flags.has(QIV_FILE_HAS_SYMBOLS), kept == 1);
    // Ids used by rejected targets are given back, so numbering does not depend on how many were
    // tried.
    EXPECT_EQ(_qiv_next_section_id, first_id + kept);
    EXPECT_EQ(qiv_get_section_by_name(*file, "no"), nullptr);
    if (c.chosen == nullptr) {
      EXPECT_EQ(qiv_get_error(), c.error);
      EXPECT_EQ(file->target, &bare_target);
      EXPECT_EQ(file->format, qiv_format::unknown);
    } else {
      EXPECT_EQ(file->target, c.chosen);
      EXPECT_EQ(qiv_get_section_by_name(*file, c.chosen->name), file->first_section);
    }
  }
  qiv_set_assert_handler(handler);
}

TEST(Recognition, ANamedTargetGoesFirstAndAKnownFormatIsOnlyCompared) {
  const OwnedFile file = bare_file(qiv_direction::read, weak);
  EXPECT_FALSE(qiv_check_format(*file, static_cast<qiv_format>(7)));
  EXPECT_EQ(qiv_get_error(), qiv_error::invalid_operation);
  // weak wins although one has the better priority, because the file named it and it matches.
  EXPECT_TRUE(_qiv_check_format_among(std::array{&one}, *file, qiv_format::object, nullptr));
  EXPECT_EQ(file->target, &weak);
  EXPECT_FALSE(qiv_check_format(*file, qiv_format::archive));
  EXPECT_FALSE(qiv_set_format(*file, qiv_format::object));
}

TEST(Targets, AreFoundByNameTripletAndEnvironment) {
  const auto found = [](qiv_target_name name) {
    const qiv_target* target = qiv_find_target(name);
    return target != nullptr ? target->name : "none";
  };
  EXPECT_EQ(found("i386-pc-mingw32"), "pe-i386");
  EXPECT_EQ(found("pe-bigobj-i386"), "none");
  EXPECT_EQ(found("i786-pc-os2"), "none");
  setenv("ZEMTARGET", "elf32-i386", 1);
  // An empty name falls back on ZEMTARGET, which holds a target that is not found, while "default"
  // passes the variable by.
  EXPECT_EQ(found({}), "none");
  EXPECT_EQ(found("default"), "pe-i386");
  // This must come before the next line, which also gives an empty name.
  unsetenv("ZEMTARGET");
  EXPECT_EQ(qiv_get_target_info({})->architecture_name, "i386");
}

}  // namespace
}  // namespace qiv
