// The handler runs on a stack of its own, since the crash may be that the ordinary one ran out.

#include "assembler/messages/crash_signals.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

#include "assembler/messages/messages.h"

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

}  // namespace

void signal_init() {
  if (!handles_crashes) return;
  const stack_t stack{.ss_sp = handler_stack, .ss_size = handler_stack_size};
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = signal_crash_handler;
  action.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  for (const int signal : {SIGSEGV, SIGILL, SIGBUS, SIGABRT, SIGFPE}) {
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace kel
