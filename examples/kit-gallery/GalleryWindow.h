// The kit gallery: the palette's pages and classes in a TListBoxEx, what the chosen component
// does, and a button that shows it at work (the serial terminal, on a port given, the command
// runner, the shell
// operations on a demo folder, or the list box itself growing a line wider than it is). Two link
// labels at the bottom open folders in the desktop's file manager.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "DemoFolder.h"
#include "components/ListBoxEx.h"
#include "components/URLLink.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"

class TGalleryWindow : public TForm {
 public:
  explicit TGalleryWindow(TComponent* owner);
  ~TGalleryWindow() override;
  TGalleryWindow(const TGalleryWindow&) = delete;
  TGalleryWindow& operator=(const TGalleryWindow&) = delete;

  // The palette as listed, one "page: class" entry per registered class.
  TListBoxEx* Palette() const { return palette_; }
  // Chooses the entry of the class (as the user's click does); false when it is not listed.
  bool Choose(const UnicodeString& class_name);
  // What "Show it at work" does for the chosen class.
  void ShowChosen();
  // The port its serial terminal opens on when it is first shown (the demo device's, for the
  // demo folder); 0, the start, shows the terminal with no port opened.
  void SetTerminalPort(int port) { terminal_port_ = port; }
  // The windows shown so far that are still open.
  std::vector<QWidget*> OpenWindows() const;

 private:
  void Describe();
  UnicodeString ChosenClass() const;
  // Shows window (made at the first call), brings it to the front.
  void Present(QPointer<QWidget>& slot, const std::function<QWidget*()>& make);

  TListBoxEx* palette_;
  TLabel* heading_;
  TLabel* name_;
  TLabel* about_;
  TButton* show_;
  TURLLink* program_link_;
  TURLLink* home_link_;
  std::vector<UnicodeString> classes_;  // the class of each palette entry, by row
  QPointer<QWidget> terminal_;
  QPointer<QWidget> runner_;
  QPointer<QWidget> shellops_;
  // The folder the shell operations show; removed when the gallery goes.
  std::unique_ptr<DemoFolder> demo_folder_;
  bool long_line_shown_ = false;
  int terminal_port_ = 0;
};
