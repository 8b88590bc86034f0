#include "platform/forms/application/instanceforward.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/forms/application/application.h"
#include "platform/forms/application/forms.h"
#include "platform/os/sync/instancechannel.h"

namespace forms {

namespace {

// How long a later copy waits for the running one to answer. A running copy busy in a long
// handler (the device search) answers late or not at all; the later copy leaves all the same.
constexpr int kAnswerTimeoutMs = 1000;

void Forward(QWidget* window) {
  if (window->isMinimized()) {
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  }
  window->raise();
  window->activateWindow();
}

}  // namespace

InstanceForwarding::InstanceForwarding(const UnicodeString& name)
    : listener_(os::InstanceListener::Listen(name)) {
  if (listener_ == nullptr) {
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(listener_->Descriptor(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { ServeRequests(); });
}

InstanceForwarding::~InstanceForwarding() = default;

void InstanceForwarding::ServeRequests() {
  for (os::UniqueFd request = listener_->Accept(); request.Valid(); request = listener_->Accept()) {
    const bool forward = BringMainFormForward();
    os::InstanceListener::AnswerRequest(std::move(request), forward);
  }
}

bool BringMainFormForward() {
  TForm* main_form = Application != nullptr ? Application->MainForm() : nullptr;
  if (main_form == nullptr || !main_form->isVisible()) {
    return false;
  }
  Forward(main_form);
  // A modal window over the main form (a question, a dialog) is where the user must go next.
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != main_form) {
    Forward(modal);
  }
  return true;
}

bool BringRunningInstanceForward(const UnicodeString& name) {
  return os::RequestInstanceForward(name, kAnswerTimeoutMs);
}

}  // namespace forms
