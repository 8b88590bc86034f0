// The application object: runs the Qt event loop until the main form (the first form made by
// CreateForm) has closed, shows exceptions that escape event handlers in the standard error box,
// and owns the user-interface thread's hand-over queue (threads/handover.h). Its Qt state is
// private. Everything here runs on the user-interface thread: the thread that made the application
// object.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/forms/runtime/classes.h"
#include "platform/forms/runtime/sysutils.h"

class TForm;

class TApplication : public TComponent {
 public:
  // Makes this object the one Application of the process (there is one at a time), and the
  // calling thread the user-interface thread.
  TApplication();
  // Frees the forms it owns, closes the hand-over queue (calls still waiting there do not run),
  // then ends the Qt application that Initialize made.
  ~TApplication() override;

  // Starts the Qt application when none runs yet (with an X display and no platform chosen, on
  // X11, since Wayland does not let a program place its own windows), loads Qt's texts in the
  // user's language, gives the windows the program's icon (forms::ApplyProgramIcon) and installs
  // the Qt dialog host unless another host is in force.
  void Initialize();

  // The name, version and desktop entry (its file name without ".desktop") that the desktop shows
  // the program's windows under. Process-wide; may be set before the application object exists.
  static void SetApplicationName(const UnicodeString& name);
  static void SetApplicationVersion(const UnicodeString& version);
  static void SetDesktopFileName(const UnicodeString& name);

  // X11 gives every top-level window a taskbar entry of its own; the setting is kept.
  bool MainFormOnTaskBar() const { return main_form_on_task_bar_; }
  void SetMainFormOnTaskBar(bool value) { main_form_on_task_bar_ = value; }
  // The title; the executable's name without extension while none is set.
  UnicodeString Title() const;
  void SetTitle(const UnicodeString& title) { title_ = title; }
  // The executable's full path.
  UnicodeString ExeName() const;

  TForm* MainForm() const;
  // Makes a T owned by the application and stores it in reference; the first form made this way
  // is the main form.
  template <class T>
  void CreateForm(T*& reference);

  // Shows the main form and handles events until it has closed (or Terminate). Returns at once
  // without a main form. While it runs, SIGTERM, SIGINT or SIGHUP closes the main form as the
  // user would (see os::TerminationRequestWatch).
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles the events that are waiting (posted and sent hand-overs among them), then returns.
  void ProcessMessages();

  // The standard error box: the message, the error icon, an OK button, the title as caption,
  // modal to the main form.
  void ShowException(const Exception& e);
  // For the exception being handled (call from a catch block): OnException when assigned,
  // otherwise ShowException. Other exceptions count as an Exception with their what() text.
  void HandleException(TObject* sender);

  std::function<void(TObject* Sender, const Exception& E)> OnException;

 private:
  friend class TForm;
  struct QtState;

  // The first form made by CreateForm becomes the main form.
  void FormCreated(TComponent* component);

  std::unique_ptr<QtState> qt_;
  bool main_form_on_task_bar_ = false;
  bool terminated_ = false;
  UnicodeString title_;
  TExceptionHandler previous_handler_ = nullptr;
};

// The application object of the process while one exists.
extern TApplication* Application;

template <class T>
void TApplication::CreateForm(T*& reference) {
  static_assert(std::is_base_of_v<TComponent, T>, "CreateForm makes components");
  T* instance = new T(this);
  reference = instance;
  FormCreated(instance);
}
