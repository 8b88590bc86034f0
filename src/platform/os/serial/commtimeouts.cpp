/*
 * Turns a COMMTIMEOUTS record and a byte count into a TransferPlan, the limits under which one
 * read or write ends; nothing here waits or keeps state.
 */
#include "platform/os/serial/commtimeouts.h"

#include "platform/os/core/winerror.h"

namespace os {

namespace {

// An empty result means no limit, which differs from a limit of 0 ms: multiplier 10 with count 0
// gives 0, not none.
std::optional<std::uint64_t> Total(DWORD multiplier, DWORD constant, DWORD count) {
  if (multiplier == 0 && constant == 0) {
    return std::nullopt;
  }
  // At most (2^32-1)^2 + 2^32-1: no overflow in 64 bits.
  return std::uint64_t{multiplier} * count + constant;
}

}  // namespace

DWORD ValidateTimeouts(const COMMTIMEOUTS& timeouts) {
  const bool contradictory = timeouts.ReadIntervalTimeout == MAXDWORD &&
                             timeouts.ReadTotalTimeoutMultiplier == MAXDWORD &&
                             timeouts.ReadTotalTimeoutConstant == MAXDWORD;
  return contradictory ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

TransferPlan ReadPlan(const COMMTIMEOUTS& timeouts, DWORD count) {
  TransferPlan plan;
  // MAXDWORD is a marker here, not a duration, so interval_ms stays empty.
  if (timeouts.ReadIntervalTimeout == MAXDWORD) {
    plan.any_bytes_end = true;
    if (timeouts.ReadTotalTimeoutMultiplier == MAXDWORD) {
      // The constant alone is the wait; MAXDWORD as multiplier is not multiplied by count.
      plan.total_ms = timeouts.ReadTotalTimeoutConstant;
    } else {
      // Both totals 0: the read returns at once.
      plan.total_ms =
          Total(timeouts.ReadTotalTimeoutMultiplier, timeouts.ReadTotalTimeoutConstant, count)
              .value_or(0);
    }
    return plan;
  }
  // Multiplier 2, constant 100 and 50 bytes give 200 ms.
  plan.total_ms =
      Total(timeouts.ReadTotalTimeoutMultiplier, timeouts.ReadTotalTimeoutConstant, count);
  if (timeouts.ReadIntervalTimeout != 0) {
    plan.interval_ms = timeouts.ReadIntervalTimeout;
  }
  return plan;
}

TransferPlan WritePlan(const COMMTIMEOUTS& timeouts, DWORD count) {
  TransferPlan plan;
  plan.total_ms =
      Total(timeouts.WriteTotalTimeoutMultiplier, timeouts.WriteTotalTimeoutConstant, count);
  return plan;
}

}  // namespace os
