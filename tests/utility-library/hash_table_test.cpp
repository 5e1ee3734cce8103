/*
 * Checks the open-addressing hash table against a std::set, then its sizes, its probe sequence and
 * its behaviour when memory runs out. The tests reach it through two helpers: insert fills the
 * slot that the table hands out, and names_in walks the table into a set. Sizes are primes, and a
 * walk as well as an insertion can change them, so slot pointers are used at once and not kept.
 */
#include "utility-library/hash_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace util {
namespace {

struct Item {
  std::string name;
};

// by_name supplies hashing and comparison by the name member; destroy makes the table the owner of
// its items, so they must come from new.
struct OwnedItems : by_name<Item> {
  static void destroy(Item* item) { delete item; }
};

using Table = hash_table<OwnedItems>;

void insert(Table& table, const std::string& name) {
  // With true, a missing name yields an empty slot that the caller has to fill. For a name already
  // present the slot holds its item, and nothing is allocated.
  Item** slot = hash_table_find_slot(table, std::string_view{name}, true);
  if (*slot == nullptr) *slot = new Item{name};
}

std::set<std::string> names_in(Table& table) {
  std::set<std::string> names;
  hash_table_traverse(table, [&](Item* item) { return names.insert(item->name).second; });
  return names;
}

TEST(HashTable, AgreesWithASetUnderRandomOperations) {
  std::mt19937 random{2};
  Table table{0};
  std::set<std::string> model;
  for (int step = 0; step < 60000; ++step) {
    const std::string name = std::to_string(random() % 3000);
    // Phases of 10000 steps alternate between 80% and 10% insertions, so the table fills up and
    // then thins out, leaving removed entries among the live ones.
    const bool filling = step / 10000 % 2 == 0;
    if (random() % 10 < (filling ? 8U : 1U)) {
      insert(table, name);
      model.insert(name);
    } else {
      // The lookup comes before the removal, and the model erases in the same check. Removing an
      // absent name must change nothing, which the count below confirms.
      ASSERT_EQ(hash_table_find(table, std::string_view{name}) != nullptr, model.erase(name) == 1);
      hash_table_remove(table, std::string_view{name});
    }
    ASSERT_EQ(hash_table_element_count(table), model.size());
    if (step % 5000 == 0) {
      ASSERT_EQ(names_in(table), model);
    }
  }
}

TEST(HashTable, GrowsAndShrinksThroughThePrimes) {
  Table table{7};
  // Six names fit into seven slots; the seventh name makes the table grow to the next prime, 13.
  for (int i = 0; i < 6; ++i) insert(table, std::to_string(i));
  EXPECT_EQ(hash_table_size(table), 7U);
  insert(table, "seventh");
  EXPECT_EQ(hash_table_size(table), 13U);

  Table sparse{500};
  for (const char* name : {"a", "b", "c"}) insert(sparse, name);
  // Once names_in has walked these three names, the table made for 500 is down to 7 slots.
  EXPECT_EQ(names_in(sparse).size(), 3U);
  EXPECT_EQ(hash_table_size(sparse), 7U);

  // Emptying keeps a table of 262139 slots but replaces one of 524287 by a small one of 509.
  for (const auto& [size, emptied] :
       std::map<uint32_t, uint32_t>{{262139, 262139}, {524287, 509}}) {
    Table big{size};
    insert(big, "x");
    hash_table_empty(big);
    EXPECT_EQ(hash_table_size(big), emptied);
    EXPECT_EQ(hash_table_find(big, std::string_view{"x"}), nullptr);
  }
  // The largest 32-bit prime is 4294967291, so this request is one too many.
  EXPECT_DEATH(Table{4294967292}, "Cannot find prime bigger than 4294967292");
}

TEST(HashTable, ProbesAreTheRemaindersOfTheHash) {
  EXPECT_EQ(hash_string("A"), 4294967248U);
  for (const uint32_t prime : hash_table_primes) {
    const hash_table_prime size = hash_table_prime_for(prime);
    // The hashes lie at the edges of the remainder. For prime 7 and hash 7 the first slot is 0 and
    // the step 1 + 7 % 5 = 3, and from slot 6 the probe wraps to 2. A step is never zero and stays
    // below the prime, so a probe sequence reaches every slot.
    for (const uint32_t hash : {0U, prime - 1, prime, 0x9e3779b9U, UINT32_MAX}) {
      EXPECT_EQ(size.first_slot(hash), hash % prime);
      EXPECT_EQ(size.step(hash), 1 + hash % (prime - 2));
      EXPECT_EQ(size.next_slot(prime - 1, size.step(hash)), size.step(hash) - 1);
    }
  }
}

TEST(HashTable, StaysUsableWhenItCannotGrow) {
  // Grants the first request and refuses each later one. Creating the table uses up that one
  // block, so growth fails, and so does the second creation at the end.
  struct OneBlock final : ChunkAllocator {
    void* allocate(size_t size) override {
      return std::exchange(used, true) ? nullptr : malloc(size);
    }
    void release(void* block) override { free(block); }
    bool used = false;
  } allocator;
  auto table = hash_table_create<OwnedItems>(7, allocator);
  for (int i = 0; i < 6; ++i) insert(*table, std::to_string(i));
  // The insert helper would dereference the null slot, so the seventh name calls the table
  // directly.
  EXPECT_EQ(hash_table_find_slot(*table, std::string_view{"more"}, true), nullptr);
  EXPECT_EQ(names_in(*table).size(), 6U);
  EXPECT_FALSE(hash_table_create<OwnedItems>(7, allocator));
}

TEST(HashFunctions, EveryByteAndTheLengthCount) {
  std::set<uint32_t> hashes;
  for (size_t length = 0; length <= 25; ++length) {
    for (size_t changed = 0; changed <= length; ++changed) {
      std::vector<uint8_t> bytes(length);
      // When changed equals length no byte is set, so all-zero inputs of each length must also
      // hash differently. That makes 1 + 2 + ... + 26 = 351 distinct hashes.
      if (changed < length) bytes[changed] = 1;
      EXPECT_TRUE(hashes.insert(hash_bytes_iterative(bytes, 0)).second) << length << " " << changed;
    }
  }
}

}  // namespace
}  // namespace util
