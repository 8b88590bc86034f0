#include "platform/forms/runtime/classes.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdio>
#include <exception>

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) {
    owner->InsertComponent(this);
  }
}

namespace {
std::atomic<TExceptionHandler> g_exception_handler{nullptr};
}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
  return g_exception_handler.exchange(handler);
}

namespace forms {

void HandleException(TObject* sender) noexcept {
  if (const TExceptionHandler handler = g_exception_handler.load()) {
    handler(sender);
    return;
  }
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Unhandled exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unhandled exception\n");
  }
}

}  // namespace forms

TComponent::~TComponent() {
  destroying_ = true;
  DestroyComponents();
  if (owner_ != nullptr) {
    owner_->RemoveComponent(this);
  }
}

void TComponent::DestroyComponents() {
  // Each one is taken off the list before it is freed: freeing it may free others of the list
  // too (a widget frees its Qt children), and those leave the list through RemoveComponent.
  while (!components_.empty()) {
    std::unique_ptr<TComponent> last = std::move(components_.back());
    components_.pop_back();
    last->owner_ = nullptr;
    last.reset();
  }
}

TComponent* TComponent::Components(int index) const {
  assert(index >= 0 && index < ComponentCount());
  return components_[static_cast<std::size_t>(index)].get();
}

TComponent* TComponent::FindComponent(const UnicodeString& name) const {
  if (name.empty()) {
    return nullptr;
  }
  for (const auto& component : components_) {
    if (os::SameTextIgnoringCase(component->Name(), name)) {
      return component.get();
    }
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  assert(component != nullptr && component != this);
  if (component->owner_ == this) {
    return;
  }
  if (component->owner_ != nullptr) {
    component->owner_->RemoveComponent(component);
  }
  components_.emplace_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  const auto it = std::find_if(components_.begin(), components_.end(),
                               [component](const auto& owned) { return owned.get() == component; });
  if (it == components_.end()) {
    return;
  }
  // The caller (or the component's own destructor) frees it: ownership is given up, not the object.
  static_cast<void>(it->release());
  components_.erase(it);
  component->owner_ = nullptr;
}
