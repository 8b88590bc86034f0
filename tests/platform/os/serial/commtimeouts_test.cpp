// How a COMMTIMEOUTS record ends a read or a write, and which records a port refuses.
#include "platform/os/serial/commtimeouts.h"

#include <gtest/gtest.h>

#include "platform/os/core/winerror.h"

namespace {

using os::TransferPlan;

// Builds an expected plan. An absent total means no time limit at all, whereas a total of 0 means
// the read ends at once.
TransferPlan Plan(std::optional<std::uint64_t> total, std::optional<std::uint64_t> interval,
                  bool any_bytes_end) {
  TransferPlan plan;
  plan.total_ms = total;
  plan.interval_ms = interval;
  plan.any_bytes_end = any_bytes_end;
  return plan;
}

// The total is multiplier times count plus constant: 10 * 8 + 50 = 130. An interval of MAXDWORD is
// not a time but a switch that lets any received bytes end the read. With a MAXDWORD multiplier as
// well, the constant alone is the limit, hence 250 and not a product.
TEST(ReadPlan, EachCombinationOfTheReadFields) {
  constexpr auto kNone = std::nullopt;
  struct Case {
    const char* name;
    DWORD interval, multiplier, constant;
    DWORD count;
    TransferPlan plan;
  };
  // The row with the largest values needs 64-bit arithmetic; the result still fits, as it equals
  // MAXDWORD times 2^32.
  const Case cases[] = {
      {"all zero: wait for the whole count", 0, 0, 0, 10, Plan(kNone, kNone, false)},
      {"MAXDWORD interval, zero totals: at once", MAXDWORD, 0, 0, 10, Plan(0, kNone, true)},
      {"MAXDWORD interval and multiplier: first byte or the constant", MAXDWORD, MAXDWORD, 250, 10,
       Plan(250, kNone, true)},
      {"MAXDWORD interval with a total: first bytes end it", MAXDWORD, 2, 100, 10,
       Plan(120, kNone, true)},
      {"total only", 0, 10, 50, 8, Plan(130, kNone, false)},
      {"constant only", 0, 0, 50, 8, Plan(50, kNone, false)},
      {"multiplier only", 0, 3, 0, 8, Plan(24, kNone, false)},
      {"interval only", 20, 0, 0, 8, Plan(kNone, 20, false)},
      {"interval and total", 20, 1, 5, 8, Plan(13, 20, false)},
      {"no overflow with the largest values", 0, MAXDWORD, MAXDWORD, MAXDWORD,
       Plan(std::uint64_t{MAXDWORD} * MAXDWORD + MAXDWORD, kNone, false)},
      {"a count of zero keeps the constant", 0, 10, 50, 0, Plan(50, kNone, false)},
  };
  for (const auto& c : cases) {
    // Positional order: read interval, read multiplier, read constant, then the write multiplier
    // and constant.
    const COMMTIMEOUTS timeouts{c.interval, c.multiplier, c.constant, 0, 0};
    const TransferPlan plan = os::ReadPlan(timeouts, c.count);
    EXPECT_EQ(plan.total_ms, c.plan.total_ms) << c.name;
    EXPECT_EQ(plan.interval_ms, c.plan.interval_ms) << c.name;
    EXPECT_EQ(plan.any_bytes_end, c.plan.any_bytes_end) << c.name;
  }
}

// Uses the same sum as a read, 2 * 100 + 40 = 240. Both fields at zero mean no limit, not a limit
// of zero.
TEST(WritePlan, TotalOfMultiplierAndConstant) {
  struct Case {
    DWORD multiplier, constant;
    DWORD count;
    std::optional<std::uint64_t> total;
  };
  const Case cases[] = {
      {0, 0, 100, std::nullopt},
      {0, 40, 100, 40},
      {2, 0, 100, 200},
      {2, 40, 100, 240},
      {MAXDWORD, 0, 2, std::uint64_t{MAXDWORD} * 2},
  };
  for (const auto& c : cases) {
    // The read fields mean nothing to a write.
    const COMMTIMEOUTS timeouts{MAXDWORD, 7, 7, c.multiplier, c.constant};
    const TransferPlan plan = os::WritePlan(timeouts, c.count);
    EXPECT_EQ(plan.total_ms, c.total) << c.multiplier << "*" << c.count << "+" << c.constant;
    // The record's read interval is MAXDWORD, so a plan that picked it up would show here or in
    // any_bytes_end.
    EXPECT_EQ(plan.interval_ms, std::nullopt);
    EXPECT_FALSE(plan.any_bytes_end);
  }
}

// Refusal needs all three read fields at MAXDWORD. Lowering the interval to 0 or the constant to
// 1000 makes the record acceptable, and the write fields have no influence.
TEST(ValidateTimeouts, OnlyTheContradictoryRecordIsRefused) {
  struct Case {
    COMMTIMEOUTS timeouts;
    DWORD error;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0}, ERROR_SUCCESS},
      {{MAXDWORD, 0, 0, 0, 0}, ERROR_SUCCESS},
      {{MAXDWORD, MAXDWORD, 1000, 0, 0}, ERROR_SUCCESS},
      {{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0}, ERROR_INVALID_PARAMETER},
      {{MAXDWORD, MAXDWORD, MAXDWORD, MAXDWORD, MAXDWORD}, ERROR_INVALID_PARAMETER},
      {{0, MAXDWORD, MAXDWORD, MAXDWORD, MAXDWORD}, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::ValidateTimeouts(c.timeouts), c.error)
        << c.timeouts.ReadIntervalTimeout << "/" << c.timeouts.ReadTotalTimeoutMultiplier << "/"
        << c.timeouts.ReadTotalTimeoutConstant;
  }
}

}  // namespace
