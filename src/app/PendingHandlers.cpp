// TEMPORARY build scaffold, not a feature: the members of TVXFL_MAIN whose units are not in the
// tree yet, so that the tool links meanwhile. Each shows nothing and does nothing. The owning
// folder replaces its entries (src/device: ComHandle and the port operations, the device search;
// src/about: the About button); delete each entry as its unit lands, and this file with the last.
#include "VXFL_MAIN.h"

// src/about
void TVXFL_MAIN::B_AboutClick(TObject* /*Sender*/) {}
