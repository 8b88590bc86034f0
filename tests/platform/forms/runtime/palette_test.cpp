/*
 * Checks the registry that lists component classes by page and makes a component from its class
 * name. Each class is registered with a function that takes the owner, and CreateComponent finds
 * that function by name. The test does not undo its registrations, so it searches the page list
 * for its own pages and does not compare the whole list.
 */
#include "platform/forms/runtime/palette.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TWidgetA : public TComponent {
 public:
  using TComponent::TComponent;
};
class TWidgetB : public TComponent {
 public:
  using TComponent::TComponent;
};

TEST(Palette, PagesClassesAndMakingByName) {
  RegisterComponents(u"Test Page", {{u"TWidgetA", [](TComponent* o) { return new TWidgetA(o); }},
                                    {u"TWidgetB", [](TComponent* o) { return new TWidgetB(o); }}});
  // A page registered without classes must still show up in the page list.
  RegisterComponents(u"Other Page", {});
  const std::vector<UnicodeString> pages = forms::PalettePages();
  const auto test_page = std::find(pages.begin(), pages.end(), u"Test Page");
  ASSERT_NE(test_page, pages.end());
  EXPECT_NE(std::find(test_page, pages.end(), u"Other Page"), pages.end());  // in order of use
  EXPECT_EQ(forms::PaletteClasses(u"Test Page"),
            (std::vector<UnicodeString>{u"TWidgetA", u"TWidgetB"}));
  EXPECT_TRUE(forms::PaletteClasses(u"No Such Page").empty());

  TComponent owner(nullptr);
  TComponent* made = forms::CreateComponent(u"twidgetb", &owner);  // names ignore case
  ASSERT_NE(dynamic_cast<TWidgetB*>(made), nullptr);
  // The new component is not deleted here, as it is entered with the owner that was passed in.
  EXPECT_EQ(made->Owner(), &owner);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(forms::CreateComponent(u"TNothing", &owner), nullptr);

  // Registering a class again moves it to the new page.
  RegisterComponents(u"Other Page", {{u"TWidgetA", [](TComponent* o) { return new TWidgetA(o); }}});
  EXPECT_EQ(forms::PaletteClasses(u"Test Page"), std::vector<UnicodeString>{u"TWidgetB"});
  EXPECT_EQ(forms::PaletteClasses(u"Other Page"), std::vector<UnicodeString>{u"TWidgetA"});
}

}  // namespace
