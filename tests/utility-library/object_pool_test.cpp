/*
 * Checks a pool that hands out raw blocks and constructed objects and frees them in stack order:
 * freeing a block also frees what was allocated after it. A model keeps each block's address,
 * contents and the number of objects alive before it, which is enough to predict the state after
 * any such free.
 */
#include "utility-library/object_pool.h"

#include <gtest/gtest.h>

#include <random>

namespace util {
namespace {

struct Counted {
  // Inside the initializer live is the parameter, so the caller's counter is raised and the member
  // is then bound to it. The counter must outlive the object.
  explicit Counted(size_t& live) : live(++live) {}
  ~Counted() { --live; }
  size_t& live;
};

TEST(ObjectPool, AgreesWithAModelUnderRandomOperations) {
  struct Block {
    char* start;
    std::string contents;
    size_t objects_before;
  };
  std::mt19937 random{1};
  std::vector<Block> model;
  size_t objects = 0;
  // Declared after the counter, so that the pool's destructor can still run object destructors
  // that lower it.
  OwnedPool pool = object_pool_create();

  for (int step = 0; step < 20000; ++step) {
    const auto choice = random() % 40;
    if (choice == 0 && !model.empty()) {
      // The chosen block goes too, so kept is both its index and the number of blocks left.
      // Objects made after it must have been destroyed, and the older blocks must still hold their
      // bytes.
      const size_t kept = random() % model.size();
      object_pool_free_block(*pool, model[kept].start);
      ASSERT_EQ(objects, model[kept].objects_before);
      model.resize(kept);
      for (const Block& block : model) {
        ASSERT_EQ(std::string_view(block.start, block.contents.size()), block.contents);
      }
    } else if (choice < 8) {
      object_pool_new<Counted>(*pool, objects);
    } else {
      // Sizes run from 0 to 8999 in a fifth of the steps and stay below 300 in most others.
      const std::string contents(random() % (choice < 16 ? 9000 : 300), static_cast<char>(step));
      auto* start = static_cast<char*>(object_pool_alloc(*pool, contents.size()));
      ASSERT_EQ(reinterpret_cast<uintptr_t>(start) % object_pool_alignment, 0U);
      contents.copy(start, contents.size());
      model.push_back({start, contents, objects});
    }
  }
  pool.reset();
  EXPECT_EQ(objects, 0U);
}

TEST(ObjectPool, AnImpossibleRequestGivesNullAndAForeignBlockAborts) {
  const OwnedPool pool = object_pool_create();
  EXPECT_EQ(object_pool_alloc(*pool, SIZE_MAX), nullptr);
  // This value is a multiple of 16, so rounding up to 16 leaves it alone, and adding anything for
  // bookkeeping must be checked for overflow separately.
  EXPECT_EQ(object_pool_alloc(*pool, SIZE_MAX - 15), nullptr);
  int foreign = 0;
  EXPECT_DEATH(object_pool_free_block(*pool, &foreign), "");
}

}  // namespace
}  // namespace util
