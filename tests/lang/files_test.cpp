// The shipped language files: readable by the tool's INI reader, every key present and not empty,
// and exactly the conversions that each use supplies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/forms/runtime/inifiles.h"
#include "platform/os/text/ustring.h"

namespace {

struct Key {
  const char16_t* section;
  const char16_t* key;
  int string_conversions;
};

constexpr Key kKeys[] = {
    {u"VXFL_MAIN", u"GB1", 0},
    {u"VXFL_MAIN", u"GB2", 0},
    {u"VXFL_MAIN", u"B_SearchSorux", 0},
    {u"VXFL_MAIN", u"B_Open", 0},
    {u"VXFL_MAIN", u"B_About", 0},
    {u"VXFL_MAIN", u"OpenDialogTitle", 0},
    {u"VXFL_MAIN", u"OpenDialogFilter", 0},
    {u"VXFL_ABOUT", u"Caption", 0},
    {u"VXFL_ABOUT", u"L_02", 0},
    {u"Message", u"MesLCPSPNotFound", 0},
    {u"Message", u"MesUpdateConfirm1", 0},
    {u"Message", u"MesCreateBatchFailed", 0},
    {u"Message", u"MesUpdateConfirm2", 1},
    {u"Message", u"MesSearchSorix", 0},
    {u"Message", u"MesSearchFailed", 0},
    {u"Message", u"MesFoundSorix", 1},
    {u"Message", u"TitError", 0},
    {u"Message", u"TitConfirm", 0},
    {u"Message", u"TitSearchResult", 0},
};

// Counts "%s" and reports any other conversion; "%%" is a literal percent sign.
int CountStringConversions(const std::u16string& text, bool& other) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == u'%') {
      ++i;
    } else if (i + 1 < text.size() && text[i + 1] == u's') {
      ++count;
      ++i;
    } else {
      other = true;
    }
  }
  return count;
}

class LangFile : public ::testing::TestWithParam<const char*> {};

TEST_P(LangFile, HasEveryKeyWithTheRightConversions) {
  const std::string path = std::string(SORIX_LANG_DIR) + "/" + GetParam();
  TMemIniFile ini(os::FromUtf8(path));
  for (const auto& k : kKeys) {
    const auto value = ini.ReadString(k.section, k.key, u"");
    EXPECT_FALSE(value.empty()) << path << ": " << os::ToUtf8(k.key);
    bool other = false;
    EXPECT_EQ(CountStringConversions(value, other), k.string_conversions) << os::ToUtf8(k.key);
    EXPECT_FALSE(other) << os::ToUtf8(k.key);
  }
  // The filter is pairs of a description and a pattern.
  const auto filter = ini.ReadString(u"VXFL_MAIN", u"OpenDialogFilter", u"");
  EXPECT_EQ(std::count(filter.begin(), filter.end(), u'|') % 2, 1);
  EXPECT_NE(filter.find(u"*.hex"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shipped, LangFile, ::testing::Values("1252.ini", "932.ini"));

}  // namespace
