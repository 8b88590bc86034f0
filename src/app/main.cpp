// The tool's process entry: refuses a second copy, sets up the application, makes the main window
// and runs until it has closed.
#include "VXFL_MAIN.h"
#include "VersionRecord.h"
#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/application/instanceforward.h"
#include "platform/forms/runtime/sysutils.h"
#include "platform/os/core/handles.h"
#include "platform/os/sync/mutex.h"

int main() {
  // The application object lives for the whole run; when it goes it frees the windows and then
  // the Qt application. Making it starts nothing yet (that is Initialize).
  TApplication application;
  ApplyVersionRecord();

  // Another copy past its main window's first showing holds the mutex: leave, showing nothing,
  // once that copy has been asked to bring its window forward (so the start is not lost).
  const HANDLE running = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"SorixUpdater");
  if (running != nullptr) {
    CloseHandle(running);
    forms::BringRunningInstanceForward(u"SorixUpdater");
    return 1;
  }

  try {
    Application->Initialize();
    // Later copies ask this one to come forward through here.
    const forms::InstanceForwarding forwarding(u"SorixUpdater");
    Application->SetMainFormOnTaskBar(true);
    Application->SetTitle(u"SorixUpdater 140309");
    Application->CreateForm(VXFL_MAIN);
    Application->Run();
  } catch (const Exception& e) {
    Application->ShowException(e);
  } catch (...) {
    const Exception e(u"");
    Application->ShowException(e);
  }
  return 0;
}
