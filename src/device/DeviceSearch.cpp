// The search button: after a confirmation, probes COM1 to COM20 in order for the Sorix device,
// which answers a carriage return with a text beginning "Synchronized"; reports the result and
// selects the port where the device answered.
//
// The run is bounded in time whatever the ports do: each port that opens costs at most two
// probes (a write and one read of what was counted, each followed by 100 ms) and 100 ms after its
// close, so a full run stays within about 10 s even when every port floods it with bytes.
#include <string_view>

#include "app/VXFL_MAIN.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/clock.h"
#include "platform/os/serial/refusedports.h"
#include "platform/os/shell/dialoghost.h"

namespace {

constexpr int kFirstPort = 1;
constexpr int kLastPort = 20;
constexpr DWORD kPauseBetweenPortsMs = 100;
constexpr UINT kQuestion = MB_YESNO | MB_ICONINFORMATION | MB_DEFBUTTON2;
constexpr char kProbe[] = "\r";  // one carriage return
constexpr std::string_view kAnswer = "Synchronized";

// The first 12 bytes are "Synchronized", byte for byte; a shorter text never matches.
bool IsSorixAnswer(const RawByteString& received) {
  return received.size() >= kAnswer.size() && received.compare(0, kAnswer.size(), kAnswer) == 0;
}

}  // namespace

void TVXFL_MAIN::B_SearchSoruxClick(TObject* /*Sender*/) {
  if (LangMessageBox(u"MesSearchSorix", u"TitConfirm", kQuestion) == IDNO) {
    return;
  }

  os::TakeRefusedPorts();  // what earlier runs or other opens were refused is not this run's
  UnicodeString port;
  bool found = false;
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    port = u"COM" + IntToStr(n);
    if (!OpenComPort(port)) {
      continue;  // missing, held or refused: nothing to close, no pause
    }
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
      SendComText(kProbe);
      found = IsSorixAnswer(ReceiveComText());
    }
    if (found) {
      // A match is followed by one more carriage return before the port is closed.
      SendComText(kProbe);
      CloseComPort();
      break;
    }
    CloseComPort();
    Sleep(kPauseBetweenPortsMs);
  }

  if (!found) {
    // Ports that were there but refused for want of permission: the user is told why on the
    // standard error, the box stays as it is.
    os::ReportRefusedPorts();
    LangMessageBox(u"MesSearchFailed", u"TitSearchResult", MB_OK | MB_ICONERROR);
    return;
  }
  LangMessageBox(u"MesFoundSorix", u"TitSearchResult", MB_OK | MB_ICONINFORMATION, {port});
  SelectComPort(port);
}
