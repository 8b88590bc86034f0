// The folder picker's window as a hidden window of this half: the handle a folder-picker
// callback gets is an AllocateHWnd window, so that SendMessageW (from any thread) reaches the
// browse session behind it. The application object puts these in place for its lifetime.
#pragma once

#include "platform/os/shell/browse/browsesession.h"

namespace forms {

// Hooks that make browse sessions' windows hidden windows: allocate with AllocateHWnd (a method
// that hands each message to the session), release with DeallocateHWnd, send with SendMessageW.
const os::BrowseWindowHooks& HiddenBrowseWindows();

}  // namespace forms
