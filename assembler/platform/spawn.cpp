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

int spawn_and_wait(const char* program, util::ArgumentVector arguments) {
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(argument.data());
  words.push_back(nullptr);

  // If our caller left this signal ignored, the child's status would be thrown away.
  std::signal(SIGCHLD, SIG_DFL);
  std::fflush(stdout);
  pid_t child = 0;
  if (posix_spawnp(&child, program, nullptr, nullptr, words.data(), environ) != 0) {
    return spawn_failed;
  }

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return spawn_failed;
  }
  constexpr int first_signal_status = 128;
  return WIFEXITED(status) ? WEXITSTATUS(status) : first_signal_status + WTERMSIG(status);
}

}  // namespace kel::platform
