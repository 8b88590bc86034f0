#include "platform/forms/messaging/allocatehwnd.h"

#include <map>
#include <memory>
#include <mutex>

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

// The hidden windows, by handle.
struct HiddenWindowTable {
  std::mutex lock;
  std::map<HWND, std::unique_ptr<HiddenWindow>> windows;
};

HiddenWindowTable& HiddenWindows() {
  static HiddenWindowTable table;
  return table;
}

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
  auto window = std::make_unique<HiddenWindow>(std::move(method));
  HiddenWindowTable& table = HiddenWindows();
  std::lock_guard<std::mutex> guard(table.lock);
  const HWND handle = forms::AddWindowHandle(window.get());
  table.windows.emplace(handle, std::move(window));
  return handle;
}

void DeallocateHWnd(HWND wnd) {
  std::unique_ptr<HiddenWindow> window;
  {
    HiddenWindowTable& table = HiddenWindows();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto it = table.windows.find(wnd);
    if (it == table.windows.end()) {
      return;
    }
    forms::RemoveWindowHandle(wnd);
    window = std::move(it->second);
    table.windows.erase(it);
  }
}

namespace forms {

std::size_t HiddenWindowCount() {
  HiddenWindowTable& table = HiddenWindows();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.windows.size();
}

}  // namespace forms
