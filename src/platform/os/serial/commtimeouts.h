// Pure logic of the port time-outs: which COMMTIMEOUTS records a port accepts, and how a record
// ends one read or write. No I/O here; serialport.cpp runs the transfers by these plans.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/os/core/wintypes.h"
#include "platform/os/serial/commtypes.h"

namespace os {

// ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for the one contradictory record: MAXDWORD in all
// three read fields ("return at once" and "wait for ever" together).
DWORD ValidateTimeouts(const COMMTIMEOUTS& timeouts);

// How one transfer ends besides moving its whole count. Times are milliseconds from the start of
// the transfer (total) or from the last byte received (interval); a transfer that a time-out ends
// completes successfully with the bytes moved so far.
struct TransferPlan {
  std::optional<std::uint64_t> total_ms;     // none: no total time-out
  std::optional<std::uint64_t> interval_ms;  // reads only; none: no interval time-out
  bool any_bytes_end = false;                // reads only: ends as soon as a byte has been read
  bool operator==(const TransferPlan&) const = default;
};

// A read of count bytes:
//  - all zero: waits until count bytes have arrived;
//  - ReadIntervalTimeout MAXDWORD with both totals 0: returns at once with what is there;
//  - ReadIntervalTimeout MAXDWORD with multiplier MAXDWORD and a constant between 0 and MAXDWORD:
//    returns at once with what is there, or with the first byte to arrive within the constant,
//    or with none once the constant has passed;
//  - otherwise the total is multiplier * count + constant (none when both are 0), the interval
//    is ReadIntervalTimeout (none when 0); a MAXDWORD interval with other totals again ends the
//    read at the first bytes.
TransferPlan ReadPlan(const COMMTIMEOUTS& timeouts, DWORD count);

// A write of count bytes: the total is WriteTotalTimeoutMultiplier * count +
// WriteTotalTimeoutConstant, none when both are 0 (the write waits until every byte went out).
TransferPlan WritePlan(const COMMTIMEOUTS& timeouts, DWORD count);

}  // namespace os
