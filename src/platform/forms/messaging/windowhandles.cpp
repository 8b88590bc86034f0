#include "platform/forms/messaging/windowhandles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/forms/runtime/classes.h"

namespace forms {

namespace {

struct HandleTable {
  std::mutex lock;
  std::unordered_map<HWND, WindowReceiver*> receivers;
  std::uintptr_t next = 0x10000;
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

}  // namespace

HWND AddWindowHandle(WindowReceiver* receiver) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto handle = reinterpret_cast<HWND>(table.next);
  table.next += 4;
  table.receivers.emplace(handle, receiver);
  return handle;
}

void RemoveWindowHandle(HWND handle) {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  table.receivers.erase(handle);
}

WindowReceiver* FindWindowReceiver(HWND handle) {
  if (handle == nullptr) {
    return nullptr;
  }
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  const auto it = table.receivers.find(handle);
  return it == table.receivers.end() ? nullptr : it->second;
}

bool IsWindowHandle(HWND handle) {
  return FindWindowReceiver(handle) != nullptr;
}

bool DeliverMessage(HWND handle, TMessage& message) {
  WindowReceiver* receiver = FindWindowReceiver(handle);
  if (receiver == nullptr) {
    return false;
  }
  CallProtected(receiver->MessageSender(), [&] { receiver->ReceiveMessage(message); });
  return true;
}

std::size_t WindowHandleCount() {
  HandleTable& table = Handles();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.receivers.size();
}

}  // namespace forms
