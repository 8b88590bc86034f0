// The framework's object model: TObject with its message dispatch, TPersistent, and TComponent
// with ownership (an owner frees the components it owns).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/runtime/messages.h"
#include "platform/os/text/ustring.h"

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // Hands a message to its handler. Subclasses override it for the messages they handle and pass
  // every other one to the inherited Dispatch; what nobody handles reaches DefaultHandler.
  virtual void Dispatch(TMessage& message) { DefaultHandler(message); }
  virtual void DefaultHandler(TMessage& /*message*/) {}
};

class TPersistent : public TObject {};

// Where an exception that escapes an event handler goes: the application installs its
// HandleException here (application/forms.h). Called inside a catch block; must not throw.
using TExceptionHandler = void (*)(TObject* sender);
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);

namespace forms {

// Hands the exception being handled to the installed handler; without one its message goes to
// standard error. Call only from a catch block.
void HandleException(TObject* sender) noexcept;

// Runs an event handler for a Qt event. An exception must not unwind through Qt's event loop, so
// one that escapes goes to HandleException, as the framework's message loop does it.
template <class F>
void CallProtected(TObject* sender, F&& handler) noexcept {
  try {
    handler();
  } catch (...) {
    HandleException(sender);
  }
}

}  // namespace forms

// An event with nothing but its sender. Unassigned (empty) events are skipped.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component owned by another one is freed by its owner's destructor, the last owned first. A
// component freed earlier (by delete, or by its Qt parent when it is a widget) leaves its owner's
// list on the way, so nothing is freed twice.
class TComponent : public TPersistent {
 public:
  // owner may be null: the caller then frees the component.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  // The owned component of that name (compared without regard to case), or null.
  TComponent* FindComponent(const UnicodeString& name) const;

  const UnicodeString& Name() const { return name_; }
  void SetName(const UnicodeString& name) { name_ = name; }

  // Takes over ownership of component (from its current owner, if any).
  void InsertComponent(TComponent* component);
  // Gives up ownership of component without freeing it; the caller frees it from then on.
  void RemoveComponent(TComponent* component);

  bool Destroying() const { return destroying_; }

 protected:
  // Frees every owned component, the last first. Owners whose own parts must outlive their
  // components call it first thing in their destructor: the application object (its Qt
  // application) and every widget class (freeing a child widget sends the parent Qt events, which
  // must find the whole object).
  void DestroyComponents();

 private:
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
  UnicodeString name_;
  bool destroying_ = false;
};
