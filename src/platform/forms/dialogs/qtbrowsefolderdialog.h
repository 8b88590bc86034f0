// The folder picker as a Qt dialog: the title text above a tree of the folders below the
// session's root (only those), an optional status line, and OK and Cancel (with
// BIF_NEWDIALOGSTYLE also "Make New Folder", unless BIF_NONEWFOLDERBUTTON). It reports to its
// BrowseSession and carries out what the program asks through it.
#pragma once

#include <QDialog>

#include "platform/os/shell/browse/browsesession.h"

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTimer;
class QTreeView;

namespace forms {

class QtBrowseFolderDialog : public QDialog, public os::BrowseDialogView {
 public:
  QtBrowseFolderDialog(QWidget* parent, os::BrowseSession& session);
  ~QtBrowseFolderDialog() override;

  // The selected folder's path; empty when nothing is selected.
  QString SelectedPath() const;
  QTreeView* Tree() const { return tree_; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* NewFolderButton() const { return new_folder_; }
  QLabel* StatusLabel() const { return status_; }

  // Selects and expands the folder and keeps it in view while the tree fills in, until the user
  // scrolls, clicks or types in it.
  void SelectFolder(const UnicodeString& path) override;
  void ExpandFolder(const UnicodeString& path) override;
  void EnableOk(bool enable) override;
  void SetStatusText(const UnicodeString& text) override;
  void SetOkText(const UnicodeString& text) override;

  // Makes "New Folder" (or "New Folder (2)", ...) inside the selected folder, selects it and
  // opens its name for editing.
  void MakeNewFolder();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CurrentChanged();
  void UpdateOk();
  // Scrolls the selected folder into view once the model and the view have settled, while the
  // program's selection is followed.
  void KeepSelectionInView();

  os::BrowseSession& session_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QLabel* status_ = nullptr;
  QPushButton* ok_;
  QPushButton* new_folder_ = nullptr;
  bool program_ok_ = true;
  bool selecting_ = false;
  bool shown_ = false;
  QTimer* scroll_timer_;
  bool following_ = false;  // the program's selection is kept in view
};

}  // namespace forms
