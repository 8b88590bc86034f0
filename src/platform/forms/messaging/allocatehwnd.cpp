#include "platform/forms/messaging/allocatehwnd.h"

#include <memory>

#include "platform/forms/messaging/windowhandles.h"
#include "platform/forms/threads/handover.h"
#include "platform/os/core/winerror.h"

namespace {

class HiddenWindow : public forms::WindowReceiver {
 public:
  explicit HiddenWindow(TWndMethod method) : method_(std::move(method)) {}

  void ReceiveMessage(TMessage& message) override {
    // A copy runs: the method may destroy this window (and with it method_) while it runs.
    const TWndMethod method = method_;
    method(message);
  }

 private:
  TWndMethod method_;
};

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  if (!method) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!forms::IsUserInterfaceThread()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return nullptr;
  }
  return forms::AddOwningWindowHandle(std::make_unique<HiddenWindow>(std::move(method)));
}

void DeallocateHWnd(HWND wnd) {
  // The window goes here, outside the table's lock; any other handle stays.
  forms::TakeOwningWindowHandle(wnd);
}

namespace forms {

std::size_t HiddenWindowCount() {
  return OwningWindowHandleCount();
}

}  // namespace forms
