#include "platform/forms/threads/event.h"

#include "platform/os/core/event.h"
#include "platform/os/core/handles.h"
#include "platform/os/core/winerror.h"

TEvent::TEvent(LPSECURITY_ATTRIBUTES EventAttributes, bool ManualReset, bool InitialState,
               const UnicodeString& Name)
    : handle_(CreateEventW(EventAttributes, ManualReset ? TRUE : FALSE, InitialState ? TRUE : FALSE,
                           Name.empty() ? nullptr : Name.c_str())) {
  if (handle_ == nullptr) {
    last_error_ = static_cast<int>(GetLastError());
  }
}

TEvent::TEvent() : TEvent(nullptr, true, false, u"") {}

TEvent::~TEvent() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
  }
}

void TEvent::SetEvent() {
  ::SetEvent(handle_);
}

void TEvent::ResetEvent() {
  ::ResetEvent(handle_);
}

TWaitResult TEvent::WaitFor(DWORD Timeout) {
  if (handle_ == nullptr) {
    return wrError;  // LastError still tells why the event could not be made
  }
  switch (WaitForSingleObject(handle_, Timeout)) {
    case WAIT_OBJECT_0:
      return wrSignaled;
    case WAIT_TIMEOUT:
      return wrTimeout;
    case WAIT_ABANDONED:
      return wrAbandoned;
    default:
      last_error_ = static_cast<int>(GetLastError());
      return wrError;
  }
}
