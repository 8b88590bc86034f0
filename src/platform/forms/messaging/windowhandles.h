// Window handles: the one table that names forms, windowed controls and hidden message windows by
// HWND. A handle is made when a window first needs one and is never given out again in the same
// run, so a stale handle cannot reach a newer window; messages still on their way to a handle that
// has left the table are dropped.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/forms/runtime/messages.h"
#include "platform/os/core/wintypes.h"

class TObject;

namespace forms {

// What a window handle names: something that takes window messages on the user-interface thread.
class WindowReceiver {
 public:
  virtual ~WindowReceiver() = default;
  // Handles one message and leaves its answer in message.Result. User-interface thread.
  virtual void ReceiveMessage(TMessage& message) = 0;
  // The object an exception that escapes ReceiveMessage is reported for (may be null).
  virtual TObject* MessageSender() { return nullptr; }
};

// Enters receiver into the table under a new handle. Any thread.
HWND AddWindowHandle(WindowReceiver* receiver);
// Takes the handle out of the table; unknown handles and those that own their receiver are
// ignored. Any thread.
void RemoveWindowHandle(HWND handle);

// Enters receiver into the table under a new handle that owns it (a hidden window). Any thread.
HWND AddOwningWindowHandle(std::unique_ptr<WindowReceiver> receiver);
// Takes an owning handle out of the table and hands its receiver back, for the caller to destroy
// on the user-interface thread; null for any other handle, which stays.
std::unique_ptr<WindowReceiver> TakeOwningWindowHandle(HWND handle);
// The number of owning handles in the table; for tests that check nothing is left behind.
std::size_t OwningWindowHandleCount();

// The receiver that a handle names, or null for null, an unknown or a removed handle. Receivers
// live and die on the user-interface thread, so only there may the result be used.
WindowReceiver* FindWindowReceiver(HWND handle);
// Whether a handle names a window now. Any thread.
bool IsWindowHandle(HWND handle);

// Hands one message to the window the handle names, on the user-interface thread. An exception
// that escapes the handler goes to the application's exception handler, as in the message loop.
// False when the handle names no window (any more).
bool DeliverMessage(HWND handle, TMessage& message);

// The number of handles in the table; for tests that check nothing is left behind.
std::size_t WindowHandleCount();

}  // namespace forms
