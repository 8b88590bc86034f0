#include "platform/os/core/handles.h"

#include "platform/os/core/handleregistry.h"
#include "platform/os/core/winerror.h"

namespace os {

namespace {

// Keys count up in steps of 4 like kernel handles, and are never reused within a run, so a stale
// handle cannot reach a newer object.
using HandleTable = HandleRegistry<HANDLE, std::shared_ptr<KernelObject>>;

HandleTable& Table() {
  static HandleTable table(0x104, 4);
  return table;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  return Table().Add(std::move(object));
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  return Table().Find(handle);
}

std::size_t OpenHandleCount() {
  return Table().Size();
}

}  // namespace os

BOOL CloseHandle(HANDLE handle) {
  const std::optional<std::shared_ptr<os::KernelObject>> object = os::Table().Take(handle);
  if (!object) {
    return os::FailWith(ERROR_INVALID_HANDLE);
  }
  (*object)->OnClose();
  return TRUE;
}
