#include "platform/forms/runtime/palette.h"

#include <algorithm>

namespace {

struct Page {
  UnicodeString name;
  std::vector<TComponentClass> classes;
};

std::vector<Page>& Pages() {
  static std::vector<Page> pages;
  return pages;
}

void Unregister(const UnicodeString& class_name) {
  for (Page& page : Pages()) {
    std::erase_if(page.classes, [&](const TComponentClass& entry) {
      return os::SameTextIgnoringCase(entry.name, class_name);
    });
  }
}

}  // namespace

void RegisterComponents(const UnicodeString& page, std::initializer_list<TComponentClass> classes) {
  std::vector<Page>& pages = Pages();
  for (const TComponentClass& entry : classes) {
    Unregister(entry.name);
  }
  auto it = std::find_if(pages.begin(), pages.end(),
                         [&](const Page& existing) { return existing.name == page; });
  if (it == pages.end()) {
    pages.push_back({page, {}});
    it = std::prev(pages.end());
  }
  it->classes.insert(it->classes.end(), classes.begin(), classes.end());
}

namespace forms {

std::vector<UnicodeString> PalettePages() {
  std::vector<UnicodeString> names;
  for (const Page& page : Pages()) {
    names.push_back(page.name);
  }
  return names;
}

std::vector<UnicodeString> PaletteClasses(const UnicodeString& page) {
  std::vector<UnicodeString> names;
  for (const Page& existing : Pages()) {
    if (existing.name == page) {
      for (const TComponentClass& entry : existing.classes) {
        names.push_back(entry.name);
      }
    }
  }
  return names;
}

TComponent* CreateComponent(const UnicodeString& class_name, TComponent* owner) {
  for (const Page& page : Pages()) {
    for (const TComponentClass& entry : page.classes) {
      if (os::SameTextIgnoringCase(entry.name, class_name)) {
        return entry.create ? entry.create(owner) : nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace forms
