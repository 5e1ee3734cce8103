// The child shares our environment and our standard streams.

#include "assembler/platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

namespace kel::platform {
namespace {

volatile sig_atomic_t running_child = 0;

// We ignore SIGXFSZ ourselves. The child gets it as it would from the shell.
bool spawn(pid_t& child, const char* program, char* const* words) {
  posix_spawnattr_t attributes{};
  if (posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t defaults{};
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  const bool spawned = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                       posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0 &&
                       posix_spawnp(&child, program, nullptr, &attributes, words, environ) == 0;
  posix_spawnattr_destroy(&attributes);
  return spawned;
}

}  // namespace

int spawn_and_wait(const char* program, util::ArgumentVector arguments) {
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(argument.data());
  words.push_back(nullptr);

  // If our caller left this signal ignored, the child's status would be thrown away.
  std::signal(SIGCHLD, SIG_DFL);
  std::fflush(stdout);
  pid_t child = 0;
  if (!spawn(child, program, words.data())) return spawn_failed;

  running_child = child;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      running_child = 0;
      return spawn_failed;
    }
  }
  running_child = 0;
  constexpr int first_signal_status = 128;
  return WIFEXITED(status) ? WEXITSTATUS(status) : first_signal_status + WTERMSIG(status);
}

void signal_running_child(int signal) {
  if (running_child != 0) kill(running_child, signal);
}

}  // namespace kel::platform
