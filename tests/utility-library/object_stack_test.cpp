/*
 * Checks a stack of objects in which only the newest can grow: bytes are added or taken off at its
 * end, finishing fixes its address, and freeing an object drops it with everything later. A random
 * run compares this with strings, and a second test counts the memory held. A stack is set up with
 * object_stack_begin before use and given back with a free of null.
 */
#include "utility-library/object_stack.h"

#include <gtest/gtest.h>

#include <random>

namespace util {
namespace {

TEST(ObjectStack, AgreesWithAModelUnderRandomOperations) {
  std::mt19937 random{3};
  object_stack stack;
  object_stack_begin(stack);
  std::vector<std::pair<char*, std::string>> finished;
  std::string growing;

  for (int step = 0; step < 20000; ++step) {
    const auto choice = random() % 40;
    if (choice == 0 && !finished.empty()) {
      const size_t kept = random() % finished.size();
      // Freeing back to a finished object also discards the one still growing, hence the clear
      // below.
      object_stack_free(stack, finished[kept].first);
      finished.resize(kept);
      growing.clear();
      for (const auto& [start, contents] : finished) {
        ASSERT_TRUE(object_stack_contains(stack, start));
        ASSERT_EQ(std::string_view(start, contents.size()), contents);
      }
    } else if (choice < 15) {
      // The growing object becomes a finished one, and the exchange starts the next one empty. An
      // object with no bytes is exempt from the check for alignment to 8.
      finished.emplace_back(object_stack_finish(stack), std::exchange(growing, ""));
      ASSERT_TRUE(finished.back().second.empty() ||
                  reinterpret_cast<uintptr_t>(finished.back().first) % 8 == 0);
    } else if (choice < 18) {
      // The count can equal the whole size, so shrinking to nothing is covered.
      const size_t count = random() % (growing.size() + 1);
      object_stack_shrink(stack, count);
      growing.resize(growing.size() - count);
    } else {
      // Pieces of up to 19999 bytes force the growing object to move to another chunk together
      // with the bytes it has so far.
      const std::string more(random() % (choice < 21 ? 20000 : 100), static_cast<char>(step));
      object_stack_grow(stack, more);
      growing += more;
    }
    // The base is asked for afresh at each step, since growth may have moved the object.
    ASSERT_EQ(std::string_view(object_stack_base(stack), object_stack_object_size(stack)), growing);
  }
  object_stack_free(stack, nullptr);
  EXPECT_EQ(object_stack_memory_used(stack), 0U);
}

TEST(ObjectStack, AChunkThatHeldOnlyTheGrowingObjectIsReleased) {
  for (const bool holds_empty_object : {false, true}) {
    object_stack stack;
    object_stack_begin(stack);
    if (holds_empty_object) object_stack_finish(stack);
    object_stack_blank(stack, 5000);
    // The large chunk takes 5107 bytes for the 5000 requested. The first chunk, 4064 bytes, is
    // released when nothing else lives in it, but even an empty finished object has an address
    // there and keeps it, for 9171 in total.
    EXPECT_EQ(object_stack_memory_used(stack), 5107U + (holds_empty_object ? 4064 : 0));
    // The exit happens in a child process, so the stack here is intact and can still be freed.
    EXPECT_EXIT(object_stack_blank(stack, SIZE_MAX), testing::ExitedWithCode(1),
                "memory exhausted");
    object_stack_free(stack, nullptr);
  }
}

}  // namespace
}  // namespace util
