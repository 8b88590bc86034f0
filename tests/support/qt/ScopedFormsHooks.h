// Scoped guards over the test hooks of the forms half, as ScopedHooks.h has them for the OS half.
#pragma once

#include <optional>

#include "ScopedHooks.h"
#include "platform/forms/controls/controls_testing.h"

namespace testing_support {

// The answer WindowPositionsReported gives (platform/forms/controls/controls_testing.h).
class ScopedWindowPositionsReported
    : ScopedHook<std::optional<bool>, &forms::SetWindowPositionsReportedForTesting> {
 public:
  explicit ScopedWindowPositionsReported(bool reported) : ScopedHook(reported, std::nullopt) {}
};

}  // namespace testing_support
