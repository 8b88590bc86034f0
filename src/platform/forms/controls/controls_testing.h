// The test hook of the controls (controls.h). For tests only; not part of the installed interface.
#pragma once

#include <optional>

namespace forms {

// The answer WindowPositionsReported gives; nullopt asks the platform again.
void SetWindowPositionsReportedForTesting(std::optional<bool> reported);

}  // namespace forms
