// Hidden message windows: a window handle without a window, whose messages go to a method. Lets
// any thread reach an object on the user-interface thread with PostMessageW and SendMessageW.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/forms/runtime/messages.h"
#include "platform/os/core/wintypes.h"

// A window procedure bound to its object; it leaves its answer in Message.Result.
using TWndMethod = std::function<void(TMessage& Message)>;

// Makes a hidden window on the user-interface thread whose messages go to method there (posted
// ones through the event loop, in order; sent ones as SendMessageW says). Call on the
// user-interface thread. Null with ERROR_INVALID_PARAMETER for an empty method, with
// ERROR_INVALID_THREAD_ID on another thread or while no application object exists.
HWND AllocateHWnd(TWndMethod method);

// Destroys a hidden window made by AllocateHWnd; messages still on their way to it are dropped.
// It may be called from the window's own method, and after the application object has gone.
// Other handles are ignored. User-interface thread.
void DeallocateHWnd(HWND wnd);

namespace forms {

// Hidden windows not yet destroyed; for tests that check nothing is left behind.
std::size_t HiddenWindowCount();

}  // namespace forms
