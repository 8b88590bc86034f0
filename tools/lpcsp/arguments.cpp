/*
 * Splits a port argument at its first colon and accepts it only if both halves are plain decimal
 * numbers in range.
 */
#include "arguments.h"

namespace lpcsp {

namespace {

std::optional<std::uint64_t> ParseDecimal(std::string_view digits, std::uint64_t max) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    // The value is at most max before this step, so with the limits used here the product cannot
    // overflow 64 bits.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > max) {
      return std::nullopt;
    }
  }
  return value;
}

}  // namespace

std::optional<PortSetting> ParsePortArgument(std::string_view argument) {
  if (!argument.starts_with("-P")) {
    return std::nullopt;
  }
  argument.remove_prefix(2);
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  // A second colon, a sign or a space ends up in one of the halves and fails as a non-digit.
  const auto port = ParseDecimal(argument.substr(0, colon), 256);
  const auto baud = ParseDecimal(argument.substr(colon + 1), 0xFFFFFFFFu);
  if (!port || *port == 0 || !baud || *baud == 0) {
    return std::nullopt;
  }
  return PortSetting{static_cast<unsigned>(*port), static_cast<std::uint32_t>(*baud)};
}

}  // namespace lpcsp
