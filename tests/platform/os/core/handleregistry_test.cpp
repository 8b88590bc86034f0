/*
 * Exercises a table that stores values under keys it makes itself or is given, with keys of
 * integer or pointer type. Strings, shared pointers and unique pointers as values show how lookup,
 * ownership and destruction behave. A key that is not there yields an empty value, false or an
 * empty optional, depending on the call.
 */
#include "platform/os/core/handleregistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Needs no definition: a key is a number in the form of a pointer and is not dereferenced.
struct Tag;
using TagHandle = Tag*;

TEST(HandleRegistry, AddMakesKeysThatCountUpAndAreNeverMadeTwice) {
  // The first key is 0x100 and the step is 4, so the second key is 0x104.
  os::HandleRegistry<TagHandle, std::string> table(0x100, 4);
  const TagHandle first = table.Add("one");
  const TagHandle second = table.Add("two");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first), 0x100u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(second), 0x104u);
  EXPECT_TRUE(table.Remove(first));
  const TagHandle third = table.Add("three");
  EXPECT_NE(third, first);  // a removed key is not given out again
  EXPECT_EQ(table.Find(first), "");
  EXPECT_EQ(table.Find(third), "three");
  EXPECT_EQ(table.Size(), 2u);
}

TEST(HandleRegistry, InsertTakesTheCallersKeyOnceAndAddPassesItOver) {
  os::HandleRegistry<unsigned, std::shared_ptr<int>> table(1, 1);
  EXPECT_TRUE(table.Insert(2, std::make_shared<int>(20)));
  EXPECT_FALSE(table.Insert(2, std::make_shared<int>(21)));  // taken: the first one stays
  ASSERT_NE(table.Find(2), nullptr);
  EXPECT_EQ(*table.Find(2), 20);
  // Counting starts at 1, so this gets 1; the next number, 2, is taken, so the following Add gets
  // 3.
  EXPECT_EQ(table.Add(std::make_shared<int>(10)), 1u);
  EXPECT_EQ(table.Add(std::make_shared<int>(30)), 3u);  // 2 is the caller's
  EXPECT_EQ(table.Find(7), nullptr);
}

TEST(HandleRegistry, TakeHandsTheValueOutOnce) {
  // A unique_ptr cannot be copied, so the value is read in place through Visit and moved out
  // through Take.
  os::HandleRegistry<unsigned, std::unique_ptr<int>> table;
  const unsigned key = table.Add(std::make_unique<int>(5));
  int seen = 0;
  EXPECT_TRUE(table.Visit(key, [&](const std::unique_ptr<int>& value) { seen = *value; }));
  EXPECT_EQ(seen, 5);
  // TakeIf leaves a value that its test refuses.
  EXPECT_FALSE(table.TakeIf(key, [](const std::unique_ptr<int>& value) { return *value == 6; }));
  EXPECT_EQ(table.CountIf([](const std::unique_ptr<int>& value) { return *value == 5; }), 1u);
  std::optional<std::unique_ptr<int>> taken = table.Take(key);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(**taken, 5);
  EXPECT_FALSE(table.Take(key).has_value());
  // The callback must not run for a missing key; if it did, seen would be 0 instead of 5 below.
  EXPECT_FALSE(table.Visit(key, [&](const std::unique_ptr<int>&) { seen = 0; }));
  EXPECT_FALSE(table.Remove(key));
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(table.Size(), 0u);
}

// A value taken out is destroyed outside the lock: its destructor may use the table.
TEST(HandleRegistry, AValueMayReachTheTableWhileItIsDestroyed) {
  using Table = os::HandleRegistry<unsigned, std::shared_ptr<void>>;
  Table table;
  // A size the table cannot have here, so a deleter that never ran is told apart from one that saw
  // 0.
  std::size_t size_seen = 99;
  const unsigned key =
      table.Add(std::shared_ptr<void>(nullptr, [&](void*) { size_seen = table.Size(); }));
  EXPECT_TRUE(table.Remove(key));
  EXPECT_EQ(size_seen, 0u);
}

TEST(HandleRegistry, ThreadsAddingAtOnceGetDistinctKeys) {
  os::HandleRegistry<TagHandle, int> table;
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  // Sized before the threads start, and each thread appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<TagHandle>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        made[t].push_back(table.Add(t));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<TagHandle> all;
  for (int t = 0; t < kThreads; ++t) {
    for (const TagHandle key : made[t]) {
      all.insert(key);
      EXPECT_EQ(table.Find(key), t);
    }
  }
  // The set drops duplicates, so 4 * 500 = 2000 entries mean that no key was given out twice.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(table.Size(), all.size());
}

}  // namespace
