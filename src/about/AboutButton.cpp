// The main window's About button: a fresh About window for each press, shown modally with its
// top-left corner on the main window's and freed when it has closed.
#include <memory>

#include "VXFL_ABOUT.h"
#include "app/VXFL_MAIN.h"

void TVXFL_MAIN::B_AboutClick(TObject* /*Sender*/) {
  // Owned by this window until it is freed here, also when showing it fails.
  const std::unique_ptr<TVXFL_ABOUT> about = std::make_unique<TVXFL_ABOUT>(this);
  about->SetLeft(Left());
  about->SetTop(Top());
  about->ShowModal();
}
