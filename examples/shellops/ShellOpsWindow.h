// The example's window: the entries of one folder, and buttons that send the selected ones to
// the trash, delete them for good, copy or move them to a folder picked in the folder dialog,
// rename one, or pick another folder to show. Every operation goes through one TSHOperation.
#pragma once

#include <vector>

#include "components/shoperation.h"
#include "platform/forms/application/forms.h"
#include "platform/forms/controls/stdctrls.h"

class QLineEdit;

class TShellOpsWindow : public TForm {
 public:
  explicit TShellOpsWindow(TComponent* owner);

  // Lists folder (an absolute path) in the window.
  void ShowFolder(const UnicodeString& folder);

 private:
  TButton* AddButton(const char16_t* caption, int top, void (TShellOpsWindow::*handler)());
  // The full paths of the selected entries.
  TStringList Selection() const;
  // Says how the last operation went, and lists the folder again.
  void Done(bool ok, const UnicodeString& what);

  void PickFolder();
  void Refresh();
  void Trash();
  void DeleteForGood();
  void CopyTo();
  void MoveTo();
  void Transfer(bool move);
  void RenameSelected();
  // Asks for a destination folder; false when the user cancelled.
  bool PickDestination(const UnicodeString& title, UnicodeString* folder);

  TSHOperation* shell_;
  TLabel* folder_label_;
  TLabel* status_;
  TListBox* list_;
  std::vector<UnicodeString> names_;  // the entry of each row, without the folder mark
  QLineEdit* new_name_;
  UnicodeString folder_;
};
