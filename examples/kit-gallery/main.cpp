// Kit gallery: every component of the kit on its palette page, each shown at work.
#include "GalleryWindow.h"
#include "components/ListBoxEx.h"
#include "components/TDosCmd.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "components/shoperation.h"
#include "platform/forms/application.h"

int main() {
  TApplication application;
  Application->Initialize();
  Application->SetTitle(u"Kit gallery");
  HmComm::Register();
  TDosCmd::Register();
  shoperation::Register();
  ListBoxEx::Register();
  TGalleryWindow* window = nullptr;
  Application->CreateForm(window);
  Application->Run();
  return 0;
}
