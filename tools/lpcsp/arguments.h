// The programmer's port argument: -P<n>:<baud>, n from 1 to 256 (COMn), baud a positive number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lpcsp {

struct PortSetting {
  unsigned port = 0;
  std::uint32_t baud = 0;
  bool operator==(const PortSetting&) const = default;
};

// "-P3:230400" gives {3, 230400}; anything else gives nothing. Numbers are plain decimal digits.
std::optional<PortSetting> ParsePortArgument(std::string_view argument);

}  // namespace lpcsp
