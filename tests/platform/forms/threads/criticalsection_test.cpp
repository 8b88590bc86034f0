/*
 * Checks that the lock counts how often its holder has entered and keeps other threads out until
 * the last entry is given back, then that it protects a shared counter under load.
 */
#include "platform/forms/threads/criticalsection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(TCriticalSection, TheHolderMayTakeItAgainAndOthersWait) {
  TCriticalSection lock;
  lock.Acquire();
  lock.Enter();  // again, on the same thread
  // Starts as true, so a false below proves that TryEnter refused.
  bool other_got_it = true;
  std::thread([&] { other_got_it = lock.TryEnter(); }).join();
  EXPECT_FALSE(other_got_it);
  lock.Leave();
  std::thread([&] { other_got_it = lock.TryEnter(); }).join();
  EXPECT_FALSE(other_got_it);  // still held once
  lock.Release();
  std::thread([&] {
    other_got_it = lock.TryEnter();
    if (other_got_it) {
      // The thread that took the lock gives it back before it ends.
      lock.Leave();
    }
  }).join();
  EXPECT_TRUE(other_got_it);
}

TEST(TCriticalSection, KeepsThreadsOutOfEachOthersWay) {
  TCriticalSection lock;
  long long total = 0;  // guarded by lock only
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.Enter();
        // Reading and writing in separate steps lets an unguarded thread lose a count, so the sum
        // would fall short of 4 * 20000 = 80000.
        const long long seen = total;
        total = seen + 1;
        lock.Leave();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(total, static_cast<long long>(kThreads) * kRounds);
}

}  // namespace
