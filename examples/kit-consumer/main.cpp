// Uses the installed component kit the way a program of its own would: the application object, a
// form with a link label, the palette, and the components by their class names. Prints what it
// checked and ends with 0 when every check held, 1 otherwise.
#include <sorixkit/sorixkit.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool held, const char* what) {
  std::printf("%s: %s\n", held ? "ok" : "FAILED", what);
  if (!held) {
    ++failures;
  }
}

bool Contains(const std::vector<UnicodeString>& names, const UnicodeString& name) {
  for (const UnicodeString& each : names) {
    if (each == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main() {
  TApplication application;
  Application->Initialize();

  TForm* form = new TForm(Application);
  TURLLink* link = new TURLLink(form);
  link->SetParent(form);
  link->SetCaption(u"example.org");
  link->SetLink(u"https://example.org/");
  form->Show();
  Application->ProcessMessages();
  Check(link->Caption() == u"example.org" && link->Link() == u"https://example.org/",
        "a link label on a shown form");

  TDosCmd::Register();
  shoperation::Register();
  const std::vector<UnicodeString> samples = forms::PaletteClasses(u"Samples");
  Check(Contains(samples, u"TDosCommand") && Contains(samples, u"TSHOperation"),
        "the units registered their classes on the page Samples");
  TComponent* runner = forms::CreateComponent(u"TDosCommand", form);
  Check(dynamic_cast<TDosCommand*>(runner) != nullptr && runner->Owner() == form,
        "a component made by its class name, owned by the form");

  form->Close();
  Application->ProcessMessages();
  return failures == 0 ? 0 : 1;
}
