/*
 * Checks the wording of messages and how the process ends on a broken invariant or a signal.
 * Wording is read from captured stderr, while the cases that end the process run in a child under
 * EXPECT_EXIT, so handlers set there do not reach other tests.
 */
#include "assembler/messages/messages.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "assembler/messages/crash_signals.h"
#include "assembler/messages/value_range.h"

namespace {

using testing::ExitedWithCode;

TEST(Messages, WordsAValueThatDoesNotFit) {
  const kel::source_position place{"a.s", 7};
  kel::kel_note("so that the heading is out of the way");
  testing::internal::CaptureStderr();
  kel::kel_warn_value_out_of_range("byte", 300, -128, 255, place);
  kel::kel_error_value_out_of_range("word", 70000, -1, 65535, {"a.s", 0});
  // 6 lies between 0 and 12, so the message names a multiple instead of the range. The empty
  // position leaves the heading without a place.
  kel::kel_warn_value_out_of_range("step", 6, 0, 12, {});
  kel::kel_note("%d%%", 100);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a.s:7: Warning: byte out of range (300 is not between -128 and 255)\n"
            "a.s: Error: word out of range (0x00011170 is not between 0xffffffff and 0x0000ffff)\n"
            "Warning: step out of domain (6 is not a multiple of 4)\n"
            "100%\n");
}

TEST(Messages, ABrokenInvariantNamesItsPlace) {
  EXPECT_EXIT(kel::kel_check(false), ExitedWithCode(1),
              "Internal error in TestBody at .*messages_test.cpp:[0-9]+.\nPlease report this bug.");
}

// A program that runs the assembler inside itself keeps the signals that it handles, and a signal
// that the caller ignores stays ignored.
TEST(Messages, LeavesSignalsThatAreNotAtTheirDefault) {
  const auto ends_with = [](int signal, void (*handler)(int)) {
    std::signal(signal, handler);
    kel::signal_init();
    std::raise(signal);
    // Reached only when raise returns, so 3 means that the signal was ignored and 4 that the
    // caller's own handler ran.
    std::_Exit(3);
  };
  EXPECT_EXIT(ends_with(SIGALRM, [](int) { std::_Exit(4); }), ExitedWithCode(4), "");
  EXPECT_EXIT(ends_with(SIGUSR1, SIG_IGN), ExitedWithCode(3), "");
  EXPECT_EXIT(ends_with(SIGUSR1, SIG_DFL), testing::KilledBySignal(SIGUSR1), "");
}

#ifndef KEL_SANITIZED
// Each frame is zeroed and handed on, so *outer stays 0 and the calls go on until the stack is
// used up. Adding frame[1] afterwards keeps the frame needed across the call.
int overflow_stack(const volatile char* outer) {
  volatile char frame[4096] = {};
  return *outer != 0 ? 0 : overflow_stack(frame) + frame[1];
}

TEST(Messages, ACrashIsAnInternalErrorEvenWithoutAStack) {
  const char start = 0;
  EXPECT_EXIT((kel::signal_init(), overflow_stack(&start)), ExitedWithCode(1),
              "Internal error \\(Segmentation fault\\)");
  EXPECT_EXIT((kel::signal_init(), std::raise(SIGFPE)), ExitedWithCode(1), "Internal error");
}
#endif

}  // namespace
