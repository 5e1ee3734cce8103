// Runs a program and collects what it did.

#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tests {

using Command = std::vector<std::string>;

struct RunOptions {
  std::string directory;                 // where it runs; empty for the current directory
  std::string input;                     // its standard input
  std::vector<std::string> environment;  // "NAME=value", added to our own
  unsigned processor_seconds = 120;      // after that it is killed, so a hang fails its test
};

struct RunResult {
  int status = 0;  // 128 plus the signal's number when one ended it; 127 when it did not start
  std::string out;
  std::string err;
};

// The program is found through PATH, and no shell is involved.
RunResult run(const Command& command, const RunOptions& options = {});

// The same, while the test goes on, so that it can interrupt the program.
class StartedProcess {
 public:
  StartedProcess(const Command& command, const RunOptions& options = {});
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  void send(int signal) const;

  // Waits for the end. It is killed if it is still running when the test ends.
  RunResult finish();

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
  int child_ = -1;
};

// A wait for another process, which normally takes some milliseconds, is bounded far above that,
// since a busy machine may keep that process waiting for seconds.
constexpr std::chrono::seconds longest_wait{120};

// Looks at `condition` every millisecond until it holds, for at most `longest_wait`; false if it
// never did.
template <typename Condition>
bool wait_until(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + longest_wait;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

// The superuser may read and write anything, so a command that must not runs as nobody then.
// Nothing when nobody cannot run its program, as where the build lies in a private directory.
std::optional<Command> as_ordinary_user(Command command);

// Runs a tool that must succeed, and returns its standard output.
std::string run_tool(const Command& command, const RunOptions& options = {});

std::vector<std::string> split_lines(const std::string& text);

// A path under the top of the source tree, or of the build tree.
std::string source_path(const std::string& relative);
std::string build_path(const std::string& relative);

}  // namespace tests
