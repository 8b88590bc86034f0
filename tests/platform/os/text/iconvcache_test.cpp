// The iconv descriptors kept per thread: each call starts from the initial shift state, a pair
// iconv refuses stays refused, and another thread never shares a descriptor.
#include "platform/os/text/iconvcache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

const auto kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Converts without flushing, so that a stateful charset may be left shifted.
std::string ConvertUnflushed(iconv_t cd, std::string input) {
  char* in = input.data();
  std::size_t in_left = input.size();
  std::string out(64, '\0');
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &out_ptr, &out_left), static_cast<std::size_t>(-1));
  out.resize(out.size() - out_left);
  return out;
}

TEST(IconvCache, EachCallStartsFromTheInitialShiftState) {
  iconv_t cd = os::CachedIconv("ISO-2022-JP", "UTF-8");
  ASSERT_NE(cd, kNoDescriptor);
  // Left shifted into JIS X 0208 after the kanji.
  EXPECT_EQ(ConvertUnflushed(cd, "\xE6\x97\xA5"), "\x1B$BF|");
  iconv_t again = os::CachedIconv("ISO-2022-JP", "UTF-8");
  EXPECT_EQ(again, cd);
  // From the initial state an ASCII letter needs no shift back first.
  EXPECT_EQ(ConvertUnflushed(again, "a"), "a");
}

TEST(IconvCache, APairIconvRefusesIsRefusedEveryTime) {
  EXPECT_EQ(os::CachedIconv("UTF-8", "NO-SUCH-CHARSET-42"), kNoDescriptor);
  EXPECT_EQ(os::CachedIconv("UTF-8", "NO-SUCH-CHARSET-42"), kNoDescriptor);
  EXPECT_NE(os::CachedIconv("UTF-8", "EUC-JP"), kNoDescriptor);
}

TEST(IconvCache, ManyPairsStillConvertAndTheEarliestIsOpenedAgain) {
  const char* charsets[] = {"EUC-JP",     "GB18030", "SHIFT_JIS",  "CP1251", "CP1252", "ISO-8859-9",
                            "ISO-8859-2", "CP1254",  "ISO-8859-5", "BIG5",   "EUC-KR", "CP1250"};
  for (int round = 0; round < 2; ++round) {
    for (const char* charset : charsets) {
      SCOPED_TRACE(charset);
      iconv_t cd = os::CachedIconv("UTF-8", charset);
      ASSERT_NE(cd, kNoDescriptor);
      EXPECT_EQ(ConvertUnflushed(cd, "abc"), "abc");
    }
  }
}

TEST(IconvCache, AnotherThreadHasItsOwnDescriptor) {
  iconv_t mine = os::CachedIconv("UTF-8", "GB18030");
  iconv_t theirs = kNoDescriptor;
  std::thread([&] { theirs = os::CachedIconv("UTF-8", "GB18030"); }).join();
  EXPECT_NE(theirs, kNoDescriptor);
  EXPECT_NE(theirs, mine);
}

}  // namespace
