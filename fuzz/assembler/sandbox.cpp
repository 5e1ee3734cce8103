// The linker turns each call of a wrapped function `f` into one of `__wrap_f`, and `__real_f` is
// the original. Outside a run, and on the fuzzer's other threads, the wrappers only pass calls on.

#include "fuzz/assembler/sandbox.h"

#include <sanitizer/allocator_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <unordered_set>
#include <utility>

#include "utility-library/memory.h"
#include "utility-library/scoped_value.h"

int assembler_main(int argc, char** argv);

extern "C" char product_state_begin[], product_state_end[];
using Constructor = void (*)();
extern "C" const Constructor product_constructors_begin[], product_constructors_end[];

namespace fuzz {
namespace {

// True while the assembler's code runs, and false while ours does on its behalf.
thread_local bool inside = false;

struct run_state {
  std::jmp_buf exit_point;
  size_t ration = 0;
  size_t spent = 0;
  std::unordered_set<void*> blocks;
  std::unordered_set<std::FILE*> streams;
  sandbox_result result;
};
run_state run;

class ScratchDirectory {
 public:
  ScratchDirectory() {
    // Memory is quicker than a disk.
    const std::string parent = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    path_ = parent + "/kel-fuzz-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The sanitizer's guard zones lie between the variables, so `memcpy` must not see this copy.
[[clang::no_sanitize("address", "undefined")]] void copy_state(char* to, const char* from) {
  const size_t size = product_state_end - product_state_begin;
  using Word [[gnu::may_alias]] = size_t;
  for (size_t i = 0; i < size; i += sizeof(Word)) {
    *reinterpret_cast<volatile Word*>(to + i) = *reinterpret_cast<const Word*>(from + i);
  }
}

// After a refusal the count starts again, since the report of it needs memory too.
bool may_spend(size_t size) {
  if (!inside) return true;
  if (size <= run.ration - run.spent) {
    run.spent += size;
    return true;
  }
  run.result.ran_out = true;
  run.spent = 0;
  return false;
}

void* remember(void* block) {
  if (!inside || block == nullptr) return block;
  const util::ScopedValue outside{inside, false};
  run.blocks.insert(block);
  return block;
}

void forget(const volatile void* block) {
  if (!inside) return;
  const util::ScopedValue outside{inside, false};
  run.blocks.erase(const_cast<void*>(block));
}

void* refuse_memory() {
  errno = ENOMEM;
  return nullptr;
}

// Ends as the `operator new` of an ordinary build does.
void* allocate_for_new(size_t size, void* (*allocate)(size_t)) {
  if (!may_spend(size)) util::memory_allocation_failed(size);
  return remember(allocate(size));
}

[[noreturn]] void leave(int status) {
  inside = false;
  run.result.status = status;
  std::longjmp(run.exit_point, 1);
}

// A stream that appends to `text`, or drops what it gets if that is null.
std::FILE* open_capture(std::string* text) {
  const auto write = [](void* cookie, const char* bytes, size_t size) {
    const util::ScopedValue outside{inside, false};
    if (cookie != nullptr) static_cast<std::string*>(cookie)->append(bytes, size);
    return static_cast<ssize_t>(size);
  };
  std::FILE* stream = fopencookie(text, "w", {.write = write});
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

void call_assembler(std::vector<char*>& arguments) {
  static std::FILE* const listing = open_capture(&run.result.listing);
  static std::FILE* const messages = open_capture(&run.result.messages);
  const util::ScopedValue standard_output{stdout, listing};
  const util::ScopedValue standard_error{stderr, messages};
  if (setjmp(run.exit_point) != 0) return;
  inside = true;
  for (const Constructor construct :
       std::span{product_constructors_begin, product_constructors_end}) {
    construct();
  }
  leave(assembler_main(static_cast<int>(arguments.size()), arguments.data()));
}

std::vector<char> first_state() {
  __sanitizer_install_malloc_and_free_hooks([](const volatile void*, size_t) {}, forget);
  std::vector<char> state(product_state_end - product_state_begin);
  copy_state(state.data(), product_state_begin);
  return state;
}

}  // namespace

std::string sandbox_path(std::string_view name) {
  const util::ScopedValue outside{inside, false};
  static const ScratchDirectory scratch;
  const std::string_view last_part = name.substr(name.rfind('/') + 1);
  return scratch.path() + '/' + std::string{last_part == ".." ? "." : last_part};
}

void write_sandbox_file(std::string_view name, std::string_view contents) {
  std::ofstream{sandbox_path(name), std::ios::binary} << contents;
}

sandbox_result run_in_sandbox(std::vector<std::string> arguments, std::string_view output_name,
                              size_t ration) {
  static const std::vector<char> initial_state = first_state();
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(argument.data());
  run.ration = ration;
  run.spent = 0;

  call_assembler(words);

  run.result.spent = run.spent;
  for (std::FILE* stream : std::exchange(run.streams, {})) std::fclose(stream);
  for (void* block : std::exchange(run.blocks, {})) std::free(block);
  copy_state(product_state_begin, initial_state.data());
  const std::string output_path = sandbox_path(output_name);
  if (std::ifstream output{output_path, std::ios::binary}) {
    run.result.output.assign(std::istreambuf_iterator<char>{output}, {});
  }
  run.result.has_output = unlink(output_path.c_str()) == 0;
  return std::exchange(run.result, {});
}

extern "C" {

// Blocks that a run leaves are freed by `free`, wherever they came from.
const char* __asan_default_options() {
  return "alloc_dealloc_mismatch=0:detect_leaks=0:malloc_context_size=8:quarantine_size_mb=16";
}

[[noreturn]] void __real_exit(int status);
[[noreturn]] void __real__Exit(int status);
int __real___cxa_atexit(void (*destructor)(void*), void* object, void* module);
int __real___sanitizer_acquire_crash_state();
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void* __real__Znwm(size_t size);
void* __real__Znam(size_t size);
std::FILE* __real_fopen(const char* name, const char* mode);
int __real_fclose(std::FILE* stream);
size_t __real_fwrite(const void* bytes, size_t size, size_t count, std::FILE* stream);
int __real_stat(const char* name, struct stat* status);

// On a finding the run is over, so that the fuzzer can save the input and end the process. The
// last of these is the first thing that it calls on a signal or a timeout.
void __asan_on_error() { inside = false; }
void __ubsan_on_report() { inside = false; }
int __wrap___sanitizer_acquire_crash_state() {
  inside = false;
  return __real___sanitizer_acquire_crash_state();
}

void __wrap_exit(int status) { inside ? leave(status) : __real_exit(status); }

// The library's abort ends so. With another status it is the fuzzer, which has been interrupted.
void __wrap__Exit(int status) {
  inside&& status == EXIT_FAILURE ? leave(status) : __real__Exit(status);
}

// A static object that a run has made is gone with the run.
int __wrap___cxa_atexit(void (*destructor)(void*), void* object, void* module) {
  return inside ? 0 : __real___cxa_atexit(destructor, object, module);
}

void* __wrap_malloc(size_t size) {
  return may_spend(size) ? remember(__real_malloc(size)) : refuse_memory();
}

void* __wrap_calloc(size_t count, size_t size) {
  return may_spend(count * size) ? remember(__real_calloc(count, size)) : refuse_memory();
}

void* __wrap_realloc(void* block, size_t size) {
  return may_spend(size) ? remember(__real_realloc(block, size)) : refuse_memory();
}

// `new` and `new[]`.
void* __wrap__Znwm(size_t size) { return allocate_for_new(size, __real__Znwm); }
void* __wrap__Znam(size_t size) { return allocate_for_new(size, __real__Znam); }

std::FILE* __wrap_fopen(const char* name, const char* mode) {
  if (!inside) return __real_fopen(name, mode);
  const util::ScopedValue outside{inside, false};
  std::FILE* stream = __real_fopen(sandbox_path(name).c_str(), mode);
  if (stream != nullptr) run.streams.insert(stream);
  return stream;
}

int __wrap_fclose(std::FILE* stream) {
  const bool was_inside = inside;
  const util::ScopedValue outside{inside, false};
  if (was_inside) run.streams.erase(stream);
  return __real_fclose(stream);
}

// Messages always get through.
size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, std::FILE* stream) {
  if (stream == stderr || may_spend(size * count)) return __real_fwrite(bytes, size, count, stream);
  errno = ENOSPC;
  return 0;
}

int __wrap_stat(const char* name, struct stat* status) {
  return __real_stat(inside ? sandbox_path(name).c_str() : name, status);
}

}  // extern "C"

}  // namespace fuzz
