#include "platform/os/core/waitable.h"

#include "platform/os/sync/waitservice.h"
#include "platform/os/core/winerror.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = os::FindHandleAs<os::WaitableObject>(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (os::WaitService* service = os::ThreadWaitService(); service != nullptr && milliseconds != 0) {
    return os::WaitServing(*object, milliseconds, *service);
  }
  return object->Wait(milliseconds);
}
