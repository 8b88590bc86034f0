/*
 * Exercises a collector that runs steps in order, holds back what they throw and lets the first
 * exception out on Rethrow. The tests pass lambdas to Run, then check which steps ran and which
 * exception leaves.
 */
#include "platform/os/core/firstexception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(FirstException, EveryStepRunsAndTheFirstExceptionLeavesAtTheEnd) {
  std::vector<std::string> ran;
  os::FirstException failure;
  failure.Run([&] { ran.push_back("stop"); });
  EXPECT_FALSE(failure.Caught());
  failure.Run([&] {
    ran.push_back("close");
    throw std::runtime_error("close failed");
  });
  // Throws a different type from the step before, so the catch clauses below tell the two apart: a
  // logic_error would land in the catch-all.
  failure.Run([&] {
    ran.push_back("purge");
    throw std::logic_error("purge failed");
  });
  failure.Run([&] { ran.push_back("release"); });
  EXPECT_TRUE(failure.Caught());
  EXPECT_EQ(ran, (std::vector<std::string>{"stop", "close", "purge", "release"}));
  try {
    failure.Rethrow();
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "close failed");
  } catch (...) {
    ADD_FAILURE() << "a later exception won";
  }
}

TEST(FirstException, NothingThrownMeansNothingRethrown) {
  os::FirstException failure;
  int runs = 0;
  failure.Run([&] { ++runs; });
  EXPECT_NO_THROW(failure.Rethrow());
  EXPECT_EQ(runs, 1);
}

// A release after a failed step: its own exception is swallowed, the step's one goes on.
TEST(FirstException, AReleaseAfterAFailureDoesNotHideIt) {
  // With step_fails true both steps throw and "step" leaves; with false the release is the first
  // to fail, so "release" leaves.
  const auto open = [](bool step_fails) {
    os::FirstException failure;
    failure.Run([&] {
      if (step_fails) {
        throw std::runtime_error("step");
      }
    });
    failure.Run([] { throw std::runtime_error("release"); });
    failure.Rethrow();
  };
  for (const bool step_fails : {true, false}) {
    try {
      open(step_fails);
      ADD_FAILURE() << "nothing was thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), step_fails ? "step" : "release");
    }
  }
}

// Anything may be thrown, not only exceptions of the standard library.
TEST(FirstException, KeepsExceptionsOfAnyType) {
  os::FirstException failure;
  // An int has no std::exception base, so a collector that caught just that base would let it
  // escape from Run.
  failure.Run([] { throw 42; });
  try {
    failure.Rethrow();
    ADD_FAILURE() << "nothing was thrown";
  } catch (int value) {
    EXPECT_EQ(value, 42);
  }
}

}  // namespace
