// TEvent: the framework's event object over an event handle (platform/os/core/event.h). The handle
// is a real waitable HANDLE: WaitForSingleObject works on it, and it can stand in an OVERLAPPED
// record.
#pragma once

#include "platform/forms/runtime/classes.h"
#include "platform/os/core/securityattributes.h"
#include "platform/os/core/wintypes.h"
#include "platform/os/text/ustring.h"

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

class TEvent : public TObject {
 public:
  // An event that resets by hand (ManualReset) or with each release of a waiter, set at once when
  // InitialState. Attributes are accepted and not used; a name is not supported (the handle is
  // then null, and WaitFor answers wrError with LastError ERROR_NOT_SUPPORTED).
  TEvent(LPSECURITY_ATTRIBUTES EventAttributes, bool ManualReset, bool InitialState,
         const UnicodeString& Name);
  // A manual-reset event, not set.
  TEvent();
  // Closes the handle.
  ~TEvent() override;

  HANDLE Handle() const { return handle_; }
  // The system error of the last failed wait (or of the creation), 0 while none failed.
  int LastError() const { return last_error_; }

  void SetEvent();
  void ResetEvent();
  // Waits until the event is set, at most Timeout milliseconds (INFINITE: no limit). On the
  // user-interface thread the wait serves the calls other threads hand over (handover.h).
  // wrSignaled, wrTimeout, or wrError (LastError says why).
  TWaitResult WaitFor(DWORD Timeout = INFINITE);

 private:
  HANDLE handle_ = nullptr;
  int last_error_ = 0;
};
