// The form designer's palette: component classes registered on named pages, and making a
// component by its class name (as a form file names it). Registration runs on the
// user-interface thread, normally from a unit's Register().
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/forms/runtime/classes.h"

// Makes a new component of one class, owned by owner (null: the caller frees it).
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

struct TComponentClass {
  UnicodeString name;  // the class name, such as "TSHOperation"
  TComponentFactory create;
};

// Puts the classes on the palette page, after those already there. A class name registered
// before (compared without regard to case) moves to this page with its new factory.
void RegisterComponents(const UnicodeString& page, std::initializer_list<TComponentClass> classes);

namespace forms {

// The pages, in the order they were first used.
std::vector<UnicodeString> PalettePages();
// The class names on a page, in the order they were registered; none for an unknown page.
std::vector<UnicodeString> PaletteClasses(const UnicodeString& page);
// A new component of the registered class (name compared without regard to case), or null.
TComponent* CreateComponent(const UnicodeString& class_name, TComponent* owner);

}  // namespace forms
