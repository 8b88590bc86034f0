// Which entries of a folder a list box's LB_DIR lists, by attribute flags and wildcard.
#include "platform/forms/controls/listboxdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Files.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "platform/forms/runtime/messages.h"
#include "platform/os/core/winerror.h"
#include "platform/os/text/pathbytes.h"

namespace {

using Names = std::vector<UnicodeString>;

// A folder holding one entry of every kind.
class ListBoxDirTest : public ::testing::Test {
 protected:
  ListBoxDirTest() : dir_("listbox-dir") {
    testing_support::WriteBytes(dir_ / "plain.txt", "text");
    testing_support::WriteBytes(dir_ / "ro.txt", "text");
    ::chmod((dir_ / "ro.txt").c_str(), 0444);
    testing_support::WriteBytes(dir_ / ".hidden", "");
    ::mkdir((dir_ / "sub").c_str(), 0755);
    ::mkdir((dir_ / ".git").c_str(), 0755);
    ::mkfifo((dir_ / "fifo").c_str(), 0644);
    (void)::symlink((dir_ / "nowhere").c_str(), (dir_ / "dead").c_str());
    (void)::symlink((dir_ / "plain.txt").c_str(), (dir_ / "link.txt").c_str());
  }

  Names List(const UnicodeString& pattern, WPARAM attributes, DWORD expected = ERROR_SUCCESS) {
    Names names{u"left over"};
    EXPECT_EQ(forms::ListFolderForListBox(pattern, attributes, &names), expected);
    return names;
  }
  UnicodeString In(const UnicodeString& pattern) const {
    return os::BytesToPath(dir_.Path()) + u"/" + pattern;
  }

  testing_support::TempDir dir_;
};

TEST_F(ListBoxDirTest, AttributesChooseTheEntriesListed) {
  struct Case {
    WPARAM attributes;
    Names names;
  };
  const Case cases[] = {
      {DDL_READWRITE, {u"link.txt", u"plain.txt"}},
      {DDL_ARCHIVE, {u"link.txt", u"plain.txt"}},
      {DDL_DRIVES, {u"link.txt", u"plain.txt"}},  // no drive letters here
      {DDL_READONLY, {u"link.txt", u"plain.txt", u"ro.txt"}},
      {DDL_DIRECTORY, {u"[..]", u"link.txt", u"plain.txt", u"[sub]"}},
      {DDL_HIDDEN, {u".hidden", u"link.txt", u"plain.txt"}},
      {DDL_HIDDEN | DDL_DIRECTORY,
       {u"[..]", u"[.git]", u".hidden", u"link.txt", u"plain.txt", u"[sub]"}},
      {DDL_SYSTEM, {u"dead", u"fifo", u"link.txt", u"plain.txt"}},
      {DDL_EXCLUSIVE | DDL_DIRECTORY, {u"[..]", u"[sub]"}},
      {DDL_EXCLUSIVE | DDL_DIRECTORY | DDL_HIDDEN, {u"[..]", u"[.git]", u".hidden", u"[sub]"}},
      {DDL_EXCLUSIVE | DDL_READONLY, {u"ro.txt"}},
      {DDL_EXCLUSIVE | DDL_ARCHIVE, {u"link.txt", u"plain.txt"}},
      {DDL_EXCLUSIVE | DDL_SYSTEM, {u"dead", u"fifo"}},
      {DDL_EXCLUSIVE, {}},
      {DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_DIRECTORY | DDL_ARCHIVE,
       {u"[..]", u"[.git]", u".hidden", u"dead", u"fifo", u"link.txt", u"plain.txt", u"ro.txt",
        u"[sub]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << c.attributes);
    EXPECT_EQ(List(In(u"*"), c.attributes), c.names);
  }
}

TEST_F(ListBoxDirTest, TheWildcardChoosesByName) {
  const WPARAM all = DDL_READONLY | DDL_HIDDEN | DDL_DIRECTORY;
  EXPECT_EQ(List(In(u"*.txt"), all), (Names{u"link.txt", u"plain.txt", u"ro.txt"}));
  EXPECT_EQ(List(In(u"?lain.*"), all), (Names{u"plain.txt"}));
  EXPECT_EQ(List(In(u"s*"), all), (Names{u"[sub]"}));
  EXPECT_EQ(List(In(u"PLAIN.TXT"), all), Names{});                              // case counts here
  EXPECT_EQ(List(In(u""), DDL_READWRITE), (Names{u"link.txt", u"plain.txt"}));  // ends in "/"
  // The root has no folder above it.
  const Names root = List(u"/*", DDL_EXCLUSIVE | DDL_DIRECTORY);
  EXPECT_EQ(std::count(root.begin(), root.end(), u"[..]"), 0);
  EXPECT_GT(std::count(root.begin(), root.end(), u"[tmp]"), 0);
}

TEST_F(ListBoxDirTest, AFolderThatCannotBeListedGivesTheReason) {
  EXPECT_EQ(List(In(u"missing/*"), DDL_READWRITE, ERROR_FILE_NOT_FOUND), Names{});
  EXPECT_EQ(List(In(u"plain.txt/*"), DDL_READWRITE, ERROR_PATH_NOT_FOUND), Names{});
  EXPECT_EQ(List(u"", DDL_READWRITE, ERROR_INVALID_PARAMETER), Names{});
  // A lone surrogate names no bytes at all.
  EXPECT_EQ(List(UnicodeString(u"/tmp/\xD800/*"), DDL_READWRITE, ERROR_INVALID_PARAMETER), Names{});
}

TEST_F(ListBoxDirTest, AFolderThatMayNotBeReadIsRefused) {
  // Root reads folders without read permission: the listing runs as a user without privileges,
  // and does nothing but list (no widget is involved).
  testing_support::RunUnprivileged({dir_.Path()}, [&] {
    ASSERT_EQ(::chmod((dir_ / "sub").c_str(), 0), 0);
    EXPECT_EQ(List(In(u"sub/*"), DDL_READWRITE, ERROR_ACCESS_DENIED), Names{});
    ::chmod((dir_ / "sub").c_str(), 0755);
  });
}

}  // namespace
