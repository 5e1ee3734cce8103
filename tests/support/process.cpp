// The child's three streams are unnamed temporary files, so no pipe can fill up and block it.

#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <utility>

#include "utility-library/files.h"

namespace tests {
namespace {

constexpr int not_started = 127;
constexpr int signal_base = 128;

// Seeks to the end for the size, then back, since the child shares this file offset and its writes
// have moved it.
std::string contents_of(std::FILE* stream) {
  std::fseek(stream, 0, SEEK_END);
  std::string text(static_cast<size_t>(std::ftell(stream)), '\0');
  std::rewind(stream);
  text.resize(std::fread(text.data(), 1, text.size(), stream));
  return text;
}

// Runs in the child and does not return. Both parameters are copies because execvp wants writable
// words and putenv keeps pointers into the strings, which therefore have to live until the program
// is replaced.
[[noreturn]] void become(Command command, RunOptions options) {
  std::vector<char*> arguments;
  for (std::string& word : command) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  for (std::string& setting : options.environment) putenv(setting.data());
  const rlimit limit{options.processor_seconds, options.processor_seconds};
  setrlimit(RLIMIT_CPU, &limit);
  if (options.directory.empty() || chdir(options.directory.c_str()) == 0) {
    execvp(arguments[0], arguments.data());
  }
  // Reached when the directory or the program cannot be used. _exit skips the exit handlers and
  // stream buffers inherited from the test process, which exit would run and flush a second time.
  _exit(not_started);
}

}  // namespace

struct StartedProcess::Streams {
  util::OwnedStream in{std::tmpfile()}, out{std::tmpfile()}, err{std::tmpfile()};
};

StartedProcess::StartedProcess(const Command& command, const RunOptions& options)
    : streams_(std::make_unique<Streams>()) {
  // All input is in the file before the fork, so the child cannot wait for more. The rewind
  // flushes it and sets the shared offset to 0; without it the child would start reading at the
  // end.
  std::fwrite(options.input.data(), 1, options.input.size(), streams_->in.get());
  std::rewind(streams_->in.get());

  child_ = fork();
  if (child_ == 0) {
    dup2(fileno(streams_->in.get()), STDIN_FILENO);
    dup2(fileno(streams_->out.get()), STDOUT_FILENO);
    dup2(fileno(streams_->err.get()), STDERR_FILENO);
    become(command, options);
  }
}

// After finish() the id is -1, so nothing is signalled that might by then be another process.
// Otherwise the child is killed and then waited for, which leaves no zombie.
StartedProcess::~StartedProcess() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
}

void StartedProcess::send(int signal) const {
  if (child_ > 0) kill(child_, signal);
}

RunResult StartedProcess::finish() {
  int status = 0;
  // Gives up the id before waiting, so a second call, like a failed fork, returns 127 with empty
  // output.
  const pid_t child = std::exchange(child_, -1);
  if (child < 0 || waitpid(child, &status, 0) < 0) return {.status = not_started};
  // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  return {.status = WIFEXITED(status) ? WEXITSTATUS(status) : signal_base + WTERMSIG(status),
          .out = contents_of(streams_->out.get()),
          .err = contents_of(streams_->err.get())};
}

RunResult run(const Command& command, const RunOptions& options) {
  return StartedProcess{command, options}.finish();
}

std::string run_tool(const Command& command, const RunOptions& options) {
  const RunResult result = run(command, options);
  EXPECT_EQ(result.status, 0) << testing::PrintToString(command) << "\n" << result.err;
  return result.out;
}

std::optional<Command> as_ordinary_user(Command command) {
  if (geteuid() != 0) return command;
  const Command nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  Command probe = nobody;
  // The shell gets the program as $0 and tests it with the rights of nobody, including the
  // directories on the way. It has to be a path, as test does not search PATH. If setpriv itself
  // cannot start, the status is 127 and the answer is also nothing.
  probe.insert(probe.end(), {"sh", "-c", "test -x \"$0\"", command.front()});
  if (run(probe).status != 0) return std::nullopt;
  command.insert(command.begin(), nobody.begin(), nobody.end());
  return command;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::istringstream in{text};
  std::vector<std::string> lines;
  // A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string source_path(const std::string& relative) { return KEL_SOURCE_DIR "/" + relative; }
std::string build_path(const std::string& relative) { return KEL_BINARY_DIR "/" + relative; }

}  // namespace tests
