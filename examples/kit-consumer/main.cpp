// Uses the installed component kit the way a program of its own would: the application object, a
// form with a link label and an extended list box, the palette, the components by their class
// names, and the serial component talking to a simulated device (so that no port of the machine
// is touched). Prints what it checked and ends with 0 when every check held, 1 otherwise.
#include <sorixkit/HmComm.h>
#include <sorixkit/platform/os/serial/comname.h>
#include <sorixkit/platform/os/serial/serial_simulated.h>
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
  ListBoxEx::Register();
  const std::vector<UnicodeString> samples = forms::PaletteClasses(u"Samples");
  Check(Contains(samples, u"TDosCommand") && Contains(samples, u"TSHOperation") &&
            Contains(samples, u"TListBoxEx"),
        "the units registered their classes on the page Samples");

  TListBoxEx* list = new TListBoxEx(form);
  list->SetParent(form);
  list->SetBounds(8, 40, 120, 80);
  list->Items()->Add(u"a string rather wider than the list box it is in");
  Check(list->WidestWidth() > 120 && list->HorizontalExtent() == list->WidestWidth() + 5,
        "an extended list box fitted its extent to its widest string");
  TComponent* runner = forms::CreateComponent(u"TDosCommand", form);
  Check(dynamic_cast<TDosCommand*>(runner) != nullptr && runner->Owner() == form,
        "a component made by its class name, owned by the form");

  // The serial component on COM9, a simulated device standing in for the far end.
  os::NoSerialDevices no_ports;
  os::ScopedSerialDeviceListing pinned(no_ports);
  os::ScopedSimulatedDevice device(9);
  HmComm::THmCustomComm comm(nullptr);
  comm.SetPortNumber(9);
  comm.SetBaudRate(115200);
  comm.SetByteSize(HmComm::hbs8Bits);
  Check(comm.Open() == 0 && device->State().BaudRate == 115200, "COM9 opened at 115200 baud");
  Check(comm.Send("hello", 5) == 5 && device->TakeWritten() == "hello", "five bytes sent");
  device->Feed("ok");
  char answer[2] = {};
  Check(comm.Receive(answer, 2) == 2 && std::string(answer, 2) == "ok", "the answer received");
  Check(comm.Close() == 0 && !device->IsOpen(), "the port closed");

  form->Close();
  Application->ProcessMessages();
  return failures == 0 ? 0 : 1;
}
