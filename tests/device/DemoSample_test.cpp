// The sample firmware that the demo folder offers: a valid Intel HEX file, as the stand-in
// programmer reads it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lpcsp/intelhex.h"

namespace {

TEST(DemoSample, IsAValidIntelHexFile) {
  std::ifstream in(SORIX_DEMO_SAMPLE, std::ios::binary);
  ASSERT_TRUE(in.good()) << SORIX_DEMO_SAMPLE;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const lpcsp::HexResult result = lpcsp::ParseIntelHex(text);
  ASSERT_TRUE(result.image.has_value()) << result.fault->line << ": " << result.fault->message;
  EXPECT_EQ(result.image->ranges, (std::vector<lpcsp::AddressRange>{{0x0, 0x6F}}));
  EXPECT_EQ(result.image->data_bytes, 112u);
}

}  // namespace
