/*
 * Checks the text of error reports, of stored errors and of deprecation warnings, mostly by
 * capturing stderr. The program name, the last error and the callers already warned are shared by
 * the whole process.
 */
#include <gtest/gtest.h>

#include "tests/object-library/core/bare_file.h"

namespace qiv {
namespace {

TEST(Errors, ReportsNameSectionsAndMembers) {
  const OwnedFile archive = bare_file(qiv_direction::read);
  const OwnedFile member{_qiv_new_file_contained_in(*archive)};
  qiv_set_filename(*archive, "lib.a");
  qiv_set_filename(*member, "x.o");
  qiv_section& section = *qiv_make_section(*member, ".text");

  testing::internal::CaptureStderr();
  // The numbers pick the arguments by place, so the member, passed second, is printed first.
  _qiv_error_handler("%2$pB: %1$pA", section, *member);
  qiv_section_format_data grouped{"_f"};
  section.format_data = &grouped;
  // A member of a thin archive is named alone, without lib.a around it.
  archive->thin_archive = true;
  qiv_set_error_program_name("tool");
  _qiv_error_handler("%pB: %pA %s", *member, section, "%n");
  // The name would otherwise stay set for later tests.
  qiv_set_error_program_name(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "QIV: lib.a(x.o): .text\ntool: x.o: .text[_f] %n\n");
}

TEST(Errors, AnInputErrorOutlivesItsFile) {
  // The file is destroyed at the end of this statement, so the message below cannot depend on it.
  qiv_set_input_error(*bare_file(qiv_direction::read), qiv_error::file_truncated);
  EXPECT_EQ(qiv_errmsg(qiv_get_error()), "error reading bare.o: file truncated");
  EXPECT_EQ(qiv_errmsg(static_cast<qiv_error>(25)), "#<invalid error code>");
  // This code needs a file to go with it, so the plain setter aborts; the check runs in a child
  // process.
  EXPECT_EXIT(qiv_set_error(qiv_error::on_input), testing::ExitedWithCode(1),
              "QIV 1.0.0 internal error, aborting at .*error.cpp:[0-9]+ in qiv_set_error\n\n"
              "QIV: Please report this bug.\n\n");
}

TEST(Errors, EachCallerIsWarnedOnceOfADeprecation) {
  testing::internal::CaptureStderr();
  // The calls differ only in the caller, and the second "f" adds no line.
  for (const char* caller : {"f", "g", "f"}) _qiv_warn_deprecated("old", "a.cpp", 1, caller);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "Deprecated old called at a.cpp line 1 in f\nDeprecated old called at a.cpp line 1 in g\n");
}

}  // namespace
}  // namespace qiv
