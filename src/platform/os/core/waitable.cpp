#include "platform/os/core/waitable.h"

#include "platform/os/core/winerror.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = os::FindHandleAs<os::WaitableObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}
