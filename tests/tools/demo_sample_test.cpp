// The sample firmware that the demo folder offers: a valid Intel HEX file, as the stand-in
// programmer reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files.h"
#include "lpcsp/intelhex.h"

namespace {

TEST(DemoSample, IsAValidIntelHexFile) {
  const std::string text = testing_support::ReadBytes(SORIX_DEMO_SAMPLE);
  ASSERT_FALSE(text.empty()) << SORIX_DEMO_SAMPLE;
  const lpcsp::HexResult result = lpcsp::ParseIntelHex(text);
  ASSERT_TRUE(result.image.has_value()) << result.fault->line << ": " << result.fault->message;
  EXPECT_EQ(result.image->ranges, (std::vector<lpcsp::AddressRange>{{0x0, 0x6F}}));
  EXPECT_EQ(result.image->data_bytes, 112u);
}

}  // namespace
