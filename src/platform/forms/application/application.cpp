/*
 * Ties the Qt application, the main form and several process-wide hooks to the lifetime of one
 * object. The constructor installs the hooks and the destructor takes them back, forms first and
 * the Qt application near the end. Initialize has to run before the first form is made, since
 * widgets need a QApplication. Run then shows the main form and blocks in an event loop, which
 * Terminate quits. Escaped exceptions arrive through the installed handler and end in OnException
 * or the error box.
 */
#include "platform/forms/application/application.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cassert>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/forms/application/forms.h"
#include "platform/forms/application/mainform.h"
#include "platform/forms/application/programicon.h"
#include "platform/forms/dialogs/qtdialoghost.h"
#include "platform/forms/dialogs/qttranslations.h"
#include "platform/forms/qt/qtstring.h"
#include "platform/forms/threads/handover.h"
#include "platform/forms/winapi/browsewindows.h"
#include "platform/os/core/module.h"
#include "platform/os/core/terminationrequest.h"
#include "platform/os/shell/dialoghost.h"

TApplication* Application = nullptr;

namespace {

void ApplicationHandleException(TObject* sender) {
  if (Application != nullptr) {
    Application->HandleException(sender);
  }
}

}  // namespace

struct TApplication::QtState {
  // The arguments the Qt application is made with; they must outlive it.
  std::string program_name;
  int argc = 1;
  std::vector<char*> argv;
  // Declared after the argument members, so that even plain member destruction ends it before
  // them: QApplication keeps a reference to argc and uses the argv pointers.
  std::unique_ptr<QApplication> application;
  QEventLoop* loop = nullptr;  // Run's loop while it runs
  std::unique_ptr<forms::QtDialogHost> dialog_host;
  os::DialogHost* previous_host = nullptr;
  std::shared_ptr<forms::HandOverQueue> hand_overs;
};

TApplication::TApplication() : TComponent(nullptr), qt_(std::make_unique<QtState>()) {
  assert(Application == nullptr && "one application object at a time");
  Application = this;
  previous_handler_ = SetExceptionHandler(&ApplicationHandleException);
  qt_->hand_overs = std::make_shared<forms::HandOverQueue>();
  forms::SetUserInterfaceQueue(qt_->hand_overs);
  // Folder pickers' windows are hidden windows of this application.
  os::SetBrowseWindowHooks(&forms::HiddenBrowseWindows());
  // Closing the main form ends the run.
  forms::SetMainFormClosedHandler([this] { Terminate(); });
}

TApplication::~TApplication() {
  // The forms go first, while the Qt application they live in still exists.
  DestroyComponents();
  // The handler captured this object, so it must not stay installed after it.
  forms::SetMainFormClosedHandler(nullptr);
  forms::SetMainForm(nullptr);
  os::SetBrowseWindowHooks(nullptr);
  forms::SetUserInterfaceQueue(nullptr);
  // The queue is shared, so dropping this reference need not destroy it; closing it is what stops
  // the waiting calls.
  qt_->hand_overs->Close();
  qt_->hand_overs.reset();
  if (qt_->dialog_host != nullptr) {
    // A host that someone else installed later stays in force; only our own is replaced by its
    // predecessor.
    if (os::CurrentDialogHost() == qt_->dialog_host.get()) {
      os::SetDialogHost(qt_->previous_host);
    }
    qt_->dialog_host.reset();
  }
  SetExceptionHandler(previous_handler_);
  // Does nothing when Initialize found a Qt application made elsewhere: that one is not owned
  // here.
  qt_->application.reset();
  Application = nullptr;
}

void TApplication::Initialize() {
  if (QCoreApplication::instance() == nullptr) {
    if (std::getenv("DISPLAY") != nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
      // Wayland does not let a program place its own window, and the settings restore the
      // window's position: use X11 (through XWayland where that runs).
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    qt_->program_name = os::ToUtf8(ExtractFileName(ExeName()));
    if (qt_->program_name.empty()) {
      qt_->program_name = "SorixUpdater";
    }
    // The first entry points into program_name, so that string must not change from here on. The
    // closing null is not counted in argc.
    qt_->argv = {qt_->program_name.data(), nullptr};
    qt_->argc = 1;
    qt_->application = std::make_unique<QApplication>(qt_->argc, qt_->argv.data());
  }
  QApplication::setQuitOnLastWindowClosed(false);
  forms::LoadQtTranslations();
  forms::ApplyProgramIcon();
  if (qt_->dialog_host == nullptr && os::CurrentDialogHost() == nullptr) {
    qt_->dialog_host = std::make_unique<forms::QtDialogHost>();
    qt_->previous_host = os::SetDialogHost(qt_->dialog_host.get());
  }
}

void TApplication::SetApplicationName(const UnicodeString& name) {
  QCoreApplication::setApplicationName(forms::ToQString(name));
}

void TApplication::SetApplicationVersion(const UnicodeString& version) {
  QCoreApplication::setApplicationVersion(forms::ToQString(version));
}

void TApplication::SetDesktopFileName(const UnicodeString& name) {
  QGuiApplication::setDesktopFileName(forms::ToQString(name));
}

UnicodeString TApplication::Title() const {
  if (!title_.empty()) {
    return title_;
  }
  return ChangeFileExt(ExtractFileName(ExeName()), u"");
}

UnicodeString TApplication::ExeName() const {
  return os::ExecutablePath();
}

// Components that are not forms are passed over, and later forms do not replace the first.
// Destroying the main form clears the setting, so the next form made takes its place.
void TApplication::FormCreated(TComponent* component) {
  if (auto* form = dynamic_cast<TForm*>(component); form != nullptr && MainForm() == nullptr) {
    forms::SetMainForm(form);
  }
}

TForm* TApplication::MainForm() const {
  return forms::MainForm();
}

void TApplication::Run() {
  TForm* main_form = MainForm();
  if (main_form == nullptr) {
    return;
  }
  assert(QCoreApplication::instance() != nullptr);
  // A request to end the process (the session ends, Ctrl+C) closes the main form as the user
  // would, so that it saves what it saves on closing; a second request ends the process at once.
  const auto requests = os::TerminationRequestWatch::Start();
  // Declared after the watch, so it is destroyed first and never listens on a descriptor whose
  // owner is gone.
  std::unique_ptr<QSocketNotifier> request_notifier;
  if (requests != nullptr) {
    request_notifier =
        std::make_unique<QSocketNotifier>(requests->Descriptor(), QSocketNotifier::Read);
    QObject::connect(request_notifier.get(), &QSocketNotifier::activated, request_notifier.get(),
                     [&requests, main_form] {
                       if (requests->TakeRequests()) {
                         main_form->Close();
                       }
                     });
  }
  main_form->Show();
  // OnShow may already have called Terminate, when there was no loop to quit; entering one now
  // would wait for an end already requested.
  if (terminated_) {
    return;
  }
  QEventLoop loop;
  qt_->loop = &loop;
  // The loop is a local variable, so the pointer to it is cleared on every way out, exceptions
  // included.
  struct Reset {
    QEventLoop*& loop;
    ~Reset() { loop = nullptr; }
  } reset{qt_->loop};
  loop.exec();
}

void TApplication::Terminate() {
  terminated_ = true;
  if (qt_->loop != nullptr) {
    qt_->loop->quit();
  }
  // Modal forms end too, as if cancelled.
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TForm* form = Screen->Forms(i);
    if (form->modal_loop_ != nullptr) {
      // Set directly instead of through SetModalResult, so OnCloseQuery cannot refuse. The nested
      // loops must return before Run's own loop can.
      form->modal_result_ = mrCancel;
      form->modal_loop_->quit();
    }
  }
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TApplication::ShowException(const Exception& e) {
  const HWND owner = MainForm() != nullptr ? MainForm()->Handle() : nullptr;
  // Held in a local so that the pointer passed below stays valid while the box is open.
  const UnicodeString title = Title();
  MessageBoxW(owner, e.Message().c_str(), title.c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::HandleException(TObject* sender) {
  try {
    try {
      // Rethrows the current exception to sort it by type; with none being handled, this would end
      // the process.
      throw;
    } catch (const Exception& e) {
      if (OnException) {
        OnException(sender, e);
      } else {
        ShowException(e);
      }
    } catch (const std::exception& e) {
      const Exception wrapped(os::FromUtf8(e.what()));
      if (OnException) {
        OnException(sender, wrapped);
      } else {
        ShowException(wrapped);
      }
    } catch (...) {
      const Exception wrapped(u"");
      if (OnException) {
        OnException(sender, wrapped);
      } else {
        ShowException(wrapped);
      }
    }
  } catch (...) {
    // The report itself failed; nothing more can be shown.
  }
}
