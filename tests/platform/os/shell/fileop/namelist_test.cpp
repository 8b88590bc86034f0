// Double-NUL name lists, wildcard patterns and the byte-path helpers of the file operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/shell/fileop/namelist.h"
#include "platform/os/shell/fileop/wildcard.h"
#include "platform/os/shell/filepath.h"

namespace {

TEST(NameListTest, NamesUpToTheFirstEmptyOne) {
  struct Case {
    std::u16string list;  // as laid out in memory, with its NULs
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {std::u16string(u"a\0bc\0\0", 6), {u"a", u"bc"}},
      {std::u16string(u"\0\0", 2), {}},
      {std::u16string(u"only\0\0", 6), {u"only"}},
      // An empty name ends the list: what follows it is not read.
      {std::u16string(u"a\0\0b\0\0", 6), {u"a"}},
      {std::u16string(u"/tmp/x y\0-dash\0line\nbreak\0\0", 27),
       {u"/tmp/x y", u"-dash", u"line\nbreak"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::ParseNameList(c.list.c_str()), c.names);
  }
  EXPECT_TRUE(os::ParseNameList(nullptr).empty());
}

TEST(WildcardTest, Matching) {
  struct Case {
    std::u16string pattern;
    std::u16string name;
    bool matches;
  };
  const Case cases[] = {
      {u"*.txt", u"a.txt", true},
      {u"*.txt", u".txt", true},
      {u"*.txt", u"a.txt.bak", false},
      {u"*.txt", u"a.TXT", false},  // case is significant here
      {u"*", u".hidden", true},
      {u"*", u"", true},
      {u"*.*", u"no-dot", true},  // the shell's "every name"
      {u"*.*", u".profile", true},
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"a?c", u"abbc", false},
      {u"?", u"\U0001F600", true},  // one character, two units
      {u"??", u"\U0001F600", false},
      // Half a character in the pattern matches no whole one: ? may not take the other half.
      {u"\xD83D?", u"\U0001F600", false},
      {u"\xD83D*", u"\U0001F600", false},
      {u"*\xD83D", u"\U0001F600", false},
      {u"\U0001F600?", u"\U0001F600x", true},
      {u"*\xDE00", u"\xDE00", true},  // a lone half in the name too: itself
      {u"*b*b*", u"abcbd", true},
      {u"*b*b*", u"abcd", false},
      {u"a*", u"a", true},
      {u"*a", u"ba", true},
      {u"*a", u"ab", false},
      {u"report-??.csv", u"report-07.csv", true},
      {u"report-??.csv", u"report-7.csv", false},
      {u"-*", u"-rf", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::MatchesWildcard(c.pattern, c.name), c.matches)
        << std::string(c.pattern.begin(), c.pattern.end());
  }
  EXPECT_TRUE(os::HasWildcard(u"a*"));
  EXPECT_TRUE(os::HasWildcard(u"?"));
  EXPECT_FALSE(os::HasWildcard(u"/plain/name[1]"));
}

TEST(FilePathTest, AbsoluteAndNormal) {
  struct Case {
    std::string path;
    std::string folder;
    std::string absolute;
  };
  const Case cases[] = {
      {"a.txt", "/home/u", "/home/u/a.txt"}, {"/x/y", "/home/u", "/x/y"},
      {"../v/./w/", "/home/u", "/home/v/w"}, {"//x///y//", "/", "/x/y"},
      {"../../../..", "/home/u", "/"},       {"", "/home/u", "/home/u"},
      {".", "/home/u", "/home/u"},           {"-rf", "/home/u", "/home/u/-rf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::AbsolutePath(c.path, c.folder), c.absolute) << c.path;
  }
}

TEST(FilePathTest, Parts) {
  EXPECT_EQ(os::ParentOf("/a/b"), "/a");
  EXPECT_EQ(os::ParentOf("/a"), "/");
  EXPECT_EQ(os::ParentOf("/"), "/");
  EXPECT_EQ(os::BaseName("/a/b"), "b");
  EXPECT_EQ(os::BaseName("/"), "");
  EXPECT_EQ(os::JoinPath("/", "a"), "/a");
  EXPECT_EQ(os::JoinPath("/a", "b"), "/a/b");
  EXPECT_TRUE(os::IsBelow("/a/b", "/a"));
  EXPECT_TRUE(os::IsBelow("/a", "/"));
  EXPECT_FALSE(os::IsBelow("/a", "/a"));
  EXPECT_FALSE(os::IsBelow("/ab", "/a"));
  EXPECT_FALSE(os::IsBelow("/", "/"));
}

}  // namespace
