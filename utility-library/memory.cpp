// The out-of-memory report tells how far the heap has grown, as measured by the program break.

#include "utility-library/memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utility-library/process.h"

namespace util {
namespace {

struct {
  const char* program_name = "";
  const void* initial_break = nullptr;
} report;

void* checked(void* block, size_t size) {
  if (block == nullptr) memory_allocation_failed(size);
  return block;
}

}  // namespace

void memory_set_program_name(const char* name) {
  report.program_name = name;
  if (report.initial_break == nullptr) report.initial_break = sbrk(0);
}

void memory_allocation_failed(size_t size) {
  const void* start = report.initial_break != nullptr ? report.initial_break : &environ;
  const uintptr_t total = reinterpret_cast<uintptr_t>(sbrk(0)) - reinterpret_cast<uintptr_t>(start);

  // The C library's printf, because our own would allocate.
  std::fprintf(stderr, "\n%s%sout of memory allocating %lu bytes after a total of %lu bytes\n",
               report.program_name, *report.program_name != '\0' ? ": " : "", size, total);
  exit_with_cleanup(EXIT_FAILURE);
}

void* malloc_or_exit(size_t size) {
  size = std::max<size_t>(size, 1);
  return checked(std::malloc(size), size);
}

void* calloc_or_exit(size_t count, size_t element_size) {
  if (count == 0 || element_size == 0) count = element_size = 1;
  return checked(std::calloc(count, element_size), count * element_size);
}

void* realloc_or_exit(void* block, size_t size) {
  size = std::max<size_t>(size, 1);
  return checked(std::realloc(block, size), size);
}

char* strdup_or_exit(const char* text) {
  const size_t size = std::strlen(text) + 1;
  return static_cast<char*>(std::memcpy(malloc_or_exit(size), text, size));
}

}  // namespace util
