// The crash handler runs on a stack of its own, since the crash may be that the ordinary one ran
// out. An interrupt only removes the temporary files and then ends the process as it would have
// anyway; the old outputs stay as they were.

#include "assembler/messages/crash_signals.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

#include "assembler/messages/messages.h"
#include "assembler/platform/spawn.h"
#include "utility-library/files.h"

namespace kel {
namespace {

#ifdef KEL_SANITIZED
constexpr bool handles_crashes = false;
#else
constexpr bool handles_crashes = true;
#endif

constexpr size_t handler_stack_size = 128 * 1024;
char handler_stack[handler_stack_size];

void signal_crash_handler(int signal) { kel_internal_error(nullptr, 0, strsignal(signal)); }

// Every signal whose default action ends the process, other than the crashes: those that a user,
// a time limit or a profiler sends, too, and the real-time signals.
constexpr std::initializer_list<int> interrupts = {SIGHUP,    SIGINT,  SIGQUIT, SIGPIPE, SIGTERM,
                                                   SIGALRM,   SIGUSR1, SIGUSR2, SIGXCPU, SIGTRAP,
                                                   SIGVTALRM, SIGPROF, SIGSYS,  SIGPWR,  SIGIO};

template <typename Action>
void for_each_interrupt(Action action) {
  for (const int signal : interrupts) action(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) action(signal);
}

// Only what is safe in a signal handler. Every interrupt is blocked until the handler returns, so
// that a second one, as a caller that signals the whole process group sends, cannot end the
// process before the temporary files are gone. The default action is then restored, and the
// signal raised again ends the process as soon as the handler returns.
void signal_interrupt_handler(int signal) {
  platform::signal_running_child(signal);
  util::remove_temp_files_now();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(signal, &default_action, nullptr);
  raise(signal);
}

void install_crash_handlers() {
  const stack_t stack{.ss_sp = handler_stack, .ss_size = handler_stack_size};
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = signal_crash_handler;
  action.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  for (const int signal : {SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE}) {
    sigaction(signal, &action, nullptr);
  }
}

// A signal that the caller ignores, as a shell does for a command in the background, stays
// ignored; and one that a program which runs the assembler inside itself handles, as a fuzzer does
// its timer, stays its own.
bool has_default_action(int signal) {
  struct sigaction old {};
  return sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
         old.sa_handler == SIG_DFL;
}

void install_interrupt_handlers() {
  struct sigaction action {};
  action.sa_handler = signal_interrupt_handler;
  sigemptyset(&action.sa_mask);
  for_each_interrupt([&](int signal) { sigaddset(&action.sa_mask, signal); });
  for_each_interrupt([&](int signal) {
    if (has_default_action(signal)) sigaction(signal, &action, nullptr);
  });
}

}  // namespace

void signal_init() {
  if (handles_crashes) install_crash_handlers();
  install_interrupt_handlers();
  // A file that grows past its limit then fails to be written, and the failure is reported.
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kel
