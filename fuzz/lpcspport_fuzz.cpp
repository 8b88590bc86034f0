// The stand-in programmer's port argument, -P<port>:<baud>. Checked: the parse agrees with a plain
// reference (exactly one colon after "-P", digits only on both sides, the numbers compared as
// digit strings so that no arithmetic can wrap: port 1 to 256, baud 1 to 4294967295), and an
// accepted setting written out again, with or without leading zeros, parses back to itself.
//
// Input: the argument as it stands; its first bytes also give a setting to write out and read.
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "lpcsp/arguments.h"

namespace {

// The digits without their leading zeros; nothing for an empty text or one with a non-digit.
std::optional<std::string_view> Significant(std::string_view digits) {
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Whether the decimal digits (no leading zeros) name a number from 1 to max (digits too).
bool InRange(std::string_view digits, std::string_view max) {
  if (digits.empty()) {
    return false;  // zero
  }
  return digits.size() < max.size() || (digits.size() == max.size() && digits <= max);
}

std::optional<lpcsp::PortSetting> Reference(std::string_view argument) {
  if (argument.substr(0, 2) != "-P") {
    return std::nullopt;
  }
  const std::string_view rest = argument.substr(2);
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto port = Significant(rest.substr(0, colon));
  const auto baud = Significant(rest.substr(colon + 1));
  if (!port || !baud || !InRange(*port, "256") || !InRange(*baud, "4294967295")) {
    return std::nullopt;
  }
  return lpcsp::PortSetting{static_cast<unsigned>(std::stoul(std::string(*port))),
                            static_cast<std::uint32_t>(std::stoull(std::string(*baud)))};
}

std::string Written(const lpcsp::PortSetting& setting, std::size_t port_zeros,
                    std::size_t baud_zeros) {
  return "-P" + std::string(port_zeros, '0') + std::to_string(setting.port) + ":" +
         std::string(baud_zeros, '0') + std::to_string(setting.baud);
}

void CheckRoundTrip(const lpcsp::PortSetting& setting, std::size_t port_zeros,
                    std::size_t baud_zeros) {
  if (lpcsp::ParsePortArgument(Written(setting, 0, 0)) != setting ||
      lpcsp::ParsePortArgument(Written(setting, port_zeros, baud_zeros)) != setting) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view argument = fuzzing::AsView(data, size);
  const std::optional<lpcsp::PortSetting> parsed = lpcsp::ParsePortArgument(argument);
  if (parsed != Reference(argument)) {
    std::abort();
  }
  if (parsed) {
    CheckRoundTrip(*parsed, size % 3, size % 5);
  }
  // A setting from the first bytes, whatever they are: every valid one must come back.
  if (size >= 6) {
    const lpcsp::PortSetting setting{
        1u + data[0],
        1u + (static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8 |
              static_cast<std::uint32_t>(data[3]) << 16 |
              static_cast<std::uint32_t>(data[4]) << 24) %
                 0xFFFFFFFFu};
    CheckRoundTrip(setting, data[5] % 4, data[5] / 64);
  }
  return 0;
}
