/*
 * Maps handles to receivers in one process-wide table with two kinds of entry: those that only
 * point at a receiver and those that also own it. The owned field tells them apart, so each
 * removal function tests it and leaves the other kind in place.
 */
#include "platform/forms/messaging/windowhandles.h"

#include <cstdint>
#include <memory>

#include "platform/forms/runtime/classes.h"
#include "platform/os/core/handleregistry.h"

namespace forms {

namespace {

// What a handle names; owned is set (and is the receiver) for a handle that owns its receiver.
struct WindowEntry {
  // When owned is null, the handle must be removed before the receiver dies, or this pointer
  // dangles.
  WindowReceiver* receiver = nullptr;
  std::unique_ptr<WindowReceiver> owned;
};

using HandleTable = os::HandleRegistry<HWND, WindowEntry>;

HandleTable& Handles() {
  static HandleTable table(0x10000, 4);
  return table;
}

}  // namespace

HWND AddWindowHandle(WindowReceiver* receiver) {
  return Handles().Add(WindowEntry{receiver, nullptr});
}

void RemoveWindowHandle(HWND handle) {
  Handles().TakeIf(handle, [](const WindowEntry& entry) { return entry.owned == nullptr; });
}

HWND AddOwningWindowHandle(std::unique_ptr<WindowReceiver> receiver) {
  WindowReceiver* const raw = receiver.get();
  return Handles().Add(WindowEntry{raw, std::move(receiver)});
}

std::unique_ptr<WindowReceiver> TakeOwningWindowHandle(HWND handle) {
  std::optional<WindowEntry> entry =
      Handles().TakeIf(handle, [](const WindowEntry& e) { return e.owned != nullptr; });
  // The receiver leaves the table alive, so its destructor runs with the caller and not inside the
  // table call.
  return entry ? std::move(entry->owned) : nullptr;
}

std::size_t OwningWindowHandleCount() {
  return Handles().CountIf([](const WindowEntry& entry) { return entry.owned != nullptr; });
}

WindowReceiver* FindWindowReceiver(HWND handle) {
  WindowReceiver* receiver = nullptr;
  Handles().Visit(handle, [&](const WindowEntry& entry) { receiver = entry.receiver; });
  return receiver;
}

bool IsWindowHandle(HWND handle) {
  return FindWindowReceiver(handle) != nullptr;
}

bool DeliverMessage(HWND handle, TMessage& message) {
  WindowReceiver* receiver = FindWindowReceiver(handle);
  if (receiver == nullptr) {
    return false;
  }
  // The lookup has ended by now, so the handler may itself add or remove handles, its own
  // included.
  CallProtected(receiver->MessageSender(), [&] { receiver->ReceiveMessage(message); });
  return true;
}

std::size_t WindowHandleCount() {
  return Handles().Size();
}

}  // namespace forms
