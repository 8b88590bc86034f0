#include "platform/forms/winapi/browsewindows.h"

#include "platform/forms/messaging/allocatehwnd.h"
#include "platform/forms/runtime/messages.h"
#include "platform/forms/winapi/winuser.h"

namespace forms {

namespace {

HWND Allocate(os::BrowseSession& session) {
  return AllocateHWnd([&session](TMessage& message) {
    message.Result = session.HandleMessage(message.Msg, message.WParam, message.LParam);
  });
}

}  // namespace

const os::BrowseWindowHooks& HiddenBrowseWindows() {
  static constexpr os::BrowseWindowHooks hooks{&Allocate, &DeallocateHWnd, &SendMessageW};
  return hooks;
}

}  // namespace forms
