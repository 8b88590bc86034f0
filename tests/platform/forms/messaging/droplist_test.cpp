/*
 * Checks the handle through which dropped paths are read one by one. DragQueryFileW has three uses
 * here: index 0xFFFFFFFF asks for the number of paths, a null buffer for a path's length, and a
 * buffer for a copy. DragFinish ends the handle's life, and the fixture checks that a test leaves
 * as many handles open as it found.
 */
#include "platform/forms/messaging/droplist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DropHandleTest : public ::testing::Test {
 protected:
  ~DropHandleTest() override { EXPECT_EQ(forms::OpenDropHandleCount(), baseline_); }
  std::size_t baseline_ = forms::OpenDropHandleCount();
};

TEST_F(DropHandleTest, CountAndLengthsOfTheDroppedPaths) {
  const HDROP drop = forms::CreateDropHandle({u"/fw/main.hex", u"/fw/b.hex", u""});
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 3u);
  EXPECT_EQ(DragQueryFileW(drop, 0, nullptr, 0), 12u);  // without the terminating zero
  EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 9u);
  // An empty path has length 0, the same answer as an index past the end on the next line; only
  // the count tells the two apart.
  EXPECT_EQ(DragQueryFileW(drop, 2, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFileW(drop, 3, nullptr, 0), 0u);  // past the end
  DragFinish(drop);
}

TEST_F(DropHandleTest, CopiesArePathsCutToTheBufferWithAZero) {
  const UnicodeString path = u"/fw/main.hex";
  const HDROP drop = forms::CreateDropHandle({path});
  struct Case {
    UINT cch;
    UINT returned;
    UnicodeString copied;
  };
  // The size includes the terminating zero but the result does not: the path has 12 characters, so
  // a buffer of 12 takes 11 of them and 13 is the first size that holds it whole.
  const Case cases[] = {
      {1, 0, u""},               // room for the zero only
      {2, 1, u"/"},              //
      {12, 11, u"/fw/main.he"},  // one short
      {13, 12, path},            // exactly enough
      {260, 12, path},           // plenty
  };
  for (const Case& c : cases) {
    // Two units more than the function is told of, filled with a mark: the one at index cch must
    // survive. As no zero is there beforehand, the comparison of the text also depends on the
    // function writing its own.
    std::vector<WCHAR> buffer(c.cch + 2, u'#');
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer.data(), c.cch), c.returned) << c.cch;
    EXPECT_EQ(UnicodeString(buffer.data()), c.copied) << c.cch;
    EXPECT_EQ(buffer[c.cch], u'#') << "wrote past the buffer of " << c.cch;
  }
  WCHAR untouched = u'#';
  // A size of 0 with a real buffer copies nothing and returns 0, unlike a null buffer, which asks
  // for the length.
  EXPECT_EQ(DragQueryFileW(drop, 0, &untouched, 0), 0u);
  EXPECT_EQ(untouched, u'#');
  DragFinish(drop);
}

TEST_F(DropHandleTest, AHugePathComesBackWhole) {
  UnicodeString path = u"/";
  // Each round adds 29 characters, so the loop stops at 40021 and the file name makes it 40029,
  // far beyond the usual 260 and also more than a signed 16-bit length can hold.
  while (path.size() < 40000) {
    path += u"a_folder_with_a_long_name_\u65e5\u672c/";
  }
  path += u"main.hex";
  const HDROP drop = forms::CreateDropHandle({path});
  const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
  ASSERT_EQ(length, path.size());
  std::vector<WCHAR> buffer(length + 1);
  EXPECT_EQ(DragQueryFileW(drop, 0, buffer.data(), length + 1), length);
  EXPECT_EQ(UnicodeString(buffer.data(), length), path);
  DragFinish(drop);
}

TEST_F(DropHandleTest, AFinishedOrUnknownHandleAnswersNothing) {
  const HDROP drop = forms::CreateDropHandle({u"/fw/main.hex"});
  DragFinish(drop);
  WCHAR buffer[16] = {u'#'};
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(DragQueryFileW(drop, 0, buffer, 16), 0u);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFF, nullptr, 0), 0u);
  DragFinish(drop);  // twice: ignored
  DragFinish(nullptr);
}

}  // namespace
