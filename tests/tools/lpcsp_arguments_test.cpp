/*
 * Runs ParsePortArgument over a table of texts. It accepts -P, a port from 1 to 256, a colon and a
 * nonzero baud rate that fits in 32 bits; the refused texts give nullopt, not a partial setting.
 */
#include "lpcsp/arguments.h"

#include <gtest/gtest.h>

namespace {

TEST(LpcspArguments, PortSetting) {
  struct Case {
    const char* text;
    std::optional<lpcsp::PortSetting> setting;
  };
  // Limits are tried on both sides: 4294967296 would wrap to 0 in 32 bits. Signs and blanks, which
  // strtoul would let through, are refused.
  const Case cases[] = {
      {"-P3:230400", lpcsp::PortSetting{3, 230400}},
      {"-P1:9600", lpcsp::PortSetting{1, 9600}},
      {"-P256:115200", lpcsp::PortSetting{256, 115200}},
      {"-P15:4294967295", lpcsp::PortSetting{15, 4294967295u}},
      {"-P0:230400", std::nullopt},
      {"-P257:230400", std::nullopt},
      {"-P3:0", std::nullopt},
      {"-P3:4294967296", std::nullopt},
      {"-P3", std::nullopt},
      {"-P3:", std::nullopt},
      {"-P:230400", std::nullopt},
      {"-p3:230400", std::nullopt},
      {"P3:230400", std::nullopt},
      {"-P3:230400x", std::nullopt},
      {"-P+3:230400", std::nullopt},
      {"-P3:-9600", std::nullopt},
      {"-P3:230400:1", std::nullopt},
      {"-P 3:230400", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lpcsp::ParsePortArgument(c.text), c.setting) << c.text;
  }
}

}  // namespace
