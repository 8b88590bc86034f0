// Kit gallery: every component of the kit on its palette page, each shown at work.
//
//   kit-gallery [port number]
// With a port number given, the serial terminal it shows opens that port (COMn as the tool finds
// it: a link dosdevices/comn beside this program, else the n-th serial device of the machine).
#include <cstdlib>

#include "GalleryWindow.h"
#include "components/ListBoxEx.h"
#include "components/TDosCmd.h"
#include "components/hmcomm/HmThreadedComm.h"
#include "components/shoperation.h"
#include "platform/forms/application/application.h"

int main(int argc, char** argv) {
  TApplication application;
  Application->Initialize();
  Application->SetTitle(u"Kit gallery");
  HmComm::Register();
  TDosCmd::Register();
  shoperation::Register();
  ListBoxEx::Register();
  TGalleryWindow* window = nullptr;
  Application->CreateForm(window);
  if (argc > 1) {
    char* end = nullptr;
    const long port = std::strtol(argv[1], &end, 10);
    if (end != argv[1] && *end == '\0' && port >= 1 && port <= 256) {
      window->SetTerminalPort(static_cast<int>(port));
    }
  }
  Application->Run();
  return 0;
}
