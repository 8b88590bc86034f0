// The process's handle table. Every HANDLE the platform layer hands out is a key into it; the
// object behind the key is one of ours (port, pipe end, process, thread, event, mutex).
#pragma once

#include <memory>

#include "platform/os/core/wintypes.h"

namespace os {

// Base of everything a HANDLE can name. The object lives while the table or an operation in flight
// holds it, so closing a handle never pulls an object out from under a running call.
class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  // Runs when the object's handle is closed (CloseHandle), before the table lets go of it.
  // Backends release their descriptors or locks here; the default does nothing.
  virtual void OnClose() {}
};

// Enters an object into the table and returns its new handle (never null, never
// INVALID_HANDLE_VALUE). Thread-safe.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for null, INVALID_HANDLE_VALUE, an unknown or closed handle.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// Number of open handles; for tests that check nothing leaks.
std::size_t OpenHandleCount();

}  // namespace os

// Removes the handle from the table and runs OnClose on its object. Null, INVALID_HANDLE_VALUE or
// an already closed handle: FALSE with ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE handle);
