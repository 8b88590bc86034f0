/*
 * Maps handle values to shared objects in one table under one mutex. AddHandle stores a reference,
 * FindHandle copies it out under the lock, and CloseHandle takes it out; the object itself is
 * destroyed when its last holder lets go.
 */
#include "platform/os/core/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/os/core/winerror.h"

namespace os {

namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Keys count up in steps of 4 like kernel handles, and are never reused within a run, so a
  // stale handle cannot reach a newer object.
  std::uintptr_t next = 0x104;
};

HandleTable& Table() {
  static HandleTable table;
  return table;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  auto& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  // The first handle is 0x104, the next 0x108. Being multiples of 4 from there up, keys do not
  // meet null or INVALID_HANDLE_VALUE, so FindHandle needs no special test for either.
  const std::uintptr_t key = table.next;
  table.next += 4;
  table.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  auto& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::size_t OpenHandleCount() {
  auto& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.objects.size();
}

}  // namespace os

BOOL CloseHandle(HANDLE handle) {
  // Declared outside the locked block so that OnClose, and the destructor if this was the last
  // reference, run without the table lock and may use handles themselves.
  std::shared_ptr<os::KernelObject> object;
  {
    auto& table = os::Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.objects.end()) {
      return os::FailWith(ERROR_INVALID_HANDLE);
    }
    // The entry goes before OnClose runs, so when two threads close the same handle only one gets
    // the object; the other fails with ERROR_INVALID_HANDLE.
    object = std::move(it->second);
    table.objects.erase(it);
  }
  object->OnClose();
  return TRUE;
}
